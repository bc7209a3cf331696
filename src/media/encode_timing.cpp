/*
 * Rescales a frame's picture time from 100 ns units to the output time base; an untimed frame
 * takes the last pts plus one frame's ticks.
 */
#include "media/encode_timing.h"

#include "media/output_format.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};

}  // namespace

int64_t PresentationTime(int64_t frameTime, const OutputFormat& format, int64_t lastPts) {
  if (frameTime < 0)
    return lastPts == AV_NOPTS_VALUE ? av_rescale_q(format.PictureTime(0), k100ns, format.timeBase)
                                     : lastPts + format.frameTicks;
  const int64_t pts = av_rescale_q(format.PictureTime(frameTime), k100ns, format.timeBase);
  // A tick equal to or before the last one becomes last + 1.
  return lastPts == AV_NOPTS_VALUE || pts > lastPts ? pts : lastPts + 1;
}

}  // namespace quarvix
