#include "media/x264_rules.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

namespace quarvix {
namespace {

// "veryfast" (also OBS's default) takes about half the CPU time of "medium", so on two cores
// encoding keeps pace with decoding and stamping; at the bit rates users pick for camera
// footage the slower presets' extra search buys little.
constexpr const char* kPreset = "veryfast";

}  // namespace

void ApplyX264Rules(AVCodecContext* c, AVRational frameRate) {
  // A key frame about every two seconds keeps the output quick to seek in.
  if (frameRate.num > 0 && frameRate.den > 0)
    c->gop_size = std::clamp(2 * frameRate.num / frameRate.den, 1, 300);
  c->thread_count = 0;
  av_opt_set(c->priv_data, "preset", kPreset, 0);
  // The rate control plans by the average rate, not by each picture's own time, so a variable
  // rate clip gets the bits a constant one would.
  av_opt_set(c->priv_data, "x264-params", "force-cfr=1", 0);
}

}  // namespace quarvix
