/*
 * Builds encoder settings from the job's output description; on false, settings is left as it was.
 */
#include "nvidia/encode_settings.h"

#include <algorithm>

#include "media/output_format.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

bool EncodeSettingsFor(const StampJob& job, EncodeSettings& settings) {
  OutputFormat format;
  if (!DescribeOutput(job, format) || format.frameRate.num <= 0 || format.frameRate.den <= 0)
    return false;
  settings = EncodeSettings{};
  settings.width = static_cast<uint32_t>(format.width);
  settings.height = static_cast<uint32_t>(format.height);
  settings.rateNumerator = static_cast<uint32_t>(format.frameRate.num);
  settings.rateDenominator = static_cast<uint32_t>(format.frameRate.den);
  settings.bitrate = job.bitrate;
  // Two seconds of frames by integer division, clamped to 1..600: 30000/1001 gives 59, and 25/1
  // gives 50.
  const uint32_t twoSeconds =
      static_cast<uint32_t>(std::clamp(2 * format.frameRate.num / format.frameRate.den, 1, 600));
  const uint32_t sourceGop = job.state->mp4.gopLength;
  // A stated GOP of 0 or 1 counts as none and falls back to two seconds.
  settings.gopLength = sourceGop >= 2 ? sourceGop : twoSeconds;
  AVRational dar{1, 1};
  // Display aspect is width x pixel-aspect numerator over height x denominator, reduced with terms
  // up to 65535: 720x576 at 16:15 gives 11520:8640, which is 4:3.
  av_reduce(&dar.num, &dar.den, int64_t{format.width} * format.pixelAspect.num,
            int64_t{format.height} * format.pixelAspect.den, 65535);
  settings.darWidth = static_cast<uint32_t>(dar.num);
  settings.darHeight = static_cast<uint32_t>(dar.den);
  settings.colorPrimaries = format.primaries;
  settings.colorTransfer = format.transfer;
  settings.colorMatrix = format.colorSpace;
  return true;
}

}  // namespace quarvix
