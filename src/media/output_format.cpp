#include "media/output_format.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};

}  // namespace

PictureGeometry FitOutput(uint32_t width, uint32_t height, AVRational aspect, uint32_t boxWidth,
                          uint32_t boxHeight) {
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  PictureGeometry geometry;
  if (boxWidth <= 1 && boxHeight <= 1) {
    geometry.width = width;
    geometry.height = height;
    geometry.pixelAspect = aspect;
    return geometry;
  }
  if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0) return geometry;
  // Display width and height, in source rows; the box scales them both alike.
  const double displayWidth = double(width) * aspect.num / aspect.den;
  const double scale = std::min(boxWidth / displayWidth, double(boxHeight) / height);
  const auto even = [](double value, uint32_t limit) {
    const auto rounded = static_cast<uint32_t>(std::lround(value / 2)) * 2;
    return std::clamp<uint32_t>(rounded, 2, limit & ~1u);
  };
  geometry.width = even(displayWidth * scale, std::max(boxWidth, 2u));
  geometry.height = even(height * scale, std::max(boxHeight, 2u));
  return geometry;
}

void ChooseTiming(int64_t duration, AVRational sourceBase, AVRational& timeBase,
                  int64_t& frameTicks) {
  if (sourceBase.num == 1 && sourceBase.den > 0) {
    const int64_t ticks = av_rescale_q(duration, k100ns, sourceBase);
    const int64_t back = av_rescale_q(ticks, sourceBase, k100ns);
    if (ticks > 0 && back >= duration - 1 && back <= duration + 1) {
      timeBase = sourceBase;
      frameTicks = ticks;
      return;
    }
  }
  timeBase = k100ns;
  frameTicks = duration;
}

bool DescribeOutput(const StampJob& job, OutputFormat& out) {
  if (job.outputWidth == 0 || job.outputHeight == 0 || job.outputWidth > INT_MAX ||
      job.outputHeight > INT_MAX || job.sampleDuration <= 0)
    return false;
  out = OutputFormat{};
  out.width = static_cast<int>(job.outputWidth);
  out.height = static_cast<int>(job.outputHeight);
  if (job.rateNumerator > 0 && job.rateDenominator > 0 && job.rateNumerator <= INT_MAX &&
      job.rateDenominator <= INT_MAX)
    out.frameRate =
        AVRational{static_cast<int>(job.rateNumerator), static_cast<int>(job.rateDenominator)};
  // The source's own pixels keep its aspect; a picture fitted to an output size has square ones.
  if (job.outputWidth == job.decodedWidth && job.outputHeight == job.decodedHeight &&
      job.aspectNumerator > 0 && job.aspectDenominator > 0)
    av_reduce(&out.pixelAspect.num, &out.pixelAspect.den, job.aspectNumerator,
              job.aspectDenominator, 65535);
  ChooseTiming(job.sampleDuration, AVRational{job.timeBaseNumerator, job.timeBaseDenominator},
               out.timeBase, out.frameTicks);
  out.rotation = job.state->mp4.VideoRotation();
  out.primaries = static_cast<AVColorPrimaries>(job.colorPrimaries);
  out.transfer = static_cast<AVColorTransferCharacteristic>(job.colorTransfer);
  out.colorSpace = static_cast<AVColorSpace>(job.colorSpace);
  out.creationTime = job.creationTimeTag;
  out.tags = job.sourceTags;
  return true;
}

}  // namespace quarvix
