#include "media/output_format.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};
constexpr int64_t kTicksPerSecond = 10000000;
// The clock of MPEG transport streams, and the finest that common sources count in.
constexpr int kFinestCommonTicks = 90000;

}  // namespace

PictureGeometry FitOutput(uint32_t width, uint32_t height, AVRational aspect, uint32_t boxWidth,
                          uint32_t boxHeight) {
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  PictureGeometry geometry;
  if (boxWidth <= 1 && boxHeight <= 1) {
    if (width == 0 || height == 0) return geometry;
    const auto evenDown = [](uint32_t side) { return side < 2 ? 2u : side & ~1u; };
    geometry.width = evenDown(width);
    geometry.height = evenDown(height);
    geometry.pixelAspect = aspect;
    // A column or row less must not change the picture's shape on the screen.
    if (geometry.width != width || geometry.height != height)
      av_reduce(&geometry.pixelAspect.num, &geometry.pixelAspect.den,
                int64_t{aspect.num} * width * geometry.height,
                int64_t{aspect.den} * height * geometry.width, 65535);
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

AVRational FineTimeBase(AVRational sourceBase) {
  // Every time of num/den seconds is a whole number of 1/den seconds.
  if (sourceBase.num <= 0 || sourceBase.den <= 0) return AVRational{1, kFinestCommonTicks};
  const int64_t den = sourceBase.den;
  const int64_t multiple = (kFinestCommonTicks + den - 1) / den;
  if (den * multiple > INT_MAX) return AVRational{1, kFinestCommonTicks};
  return AVRational{1, static_cast<int>(den * multiple)};
}

void ChooseTiming(int64_t duration, AVRational sourceBase, AVRational& timeBase,
                  int64_t& frameTicks) {
  timeBase = FineTimeBase(sourceBase);
  frameTicks = std::max<int64_t>(1, av_rescale_q(duration, k100ns, timeBase));
}

bool DescribeOutput(const StampJob& job, OutputFormat& out) {
  if (job.outputWidth == 0 || job.outputHeight == 0 || job.outputWidth > INT_MAX ||
      job.outputHeight > INT_MAX || job.sampleDuration <= 0)
    return false;
  out = OutputFormat{};
  out.width = static_cast<int>(job.outputWidth);
  out.height = static_cast<int>(job.outputHeight);
  const Mp4File& mp4 = job.state->mp4;
  // The average over the whole track: the nominal rate of a stream whose rate changes (or that
  // states its field rate) would make the rate control spend the bit rate at the wrong pace.
  if (mp4.FrameCount() > 0 && mp4.videoDuration > 0 && mp4.videoTimescale > 0 &&
      mp4.videoDuration <= static_cast<uint64_t>(INT64_MAX))
    av_reduce(&out.frameRate.num, &out.frameRate.den,
              int64_t{mp4.FrameCount()} * mp4.videoTimescale,
              static_cast<int64_t>(mp4.videoDuration), 1 << 30);
  else if (job.rateNumerator > 0 && job.rateDenominator > 0 && job.rateNumerator <= INT_MAX &&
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
  out.lastFrameDuration = job.sampleDuration;
  if (const Mp4Track* track = mp4.VideoTrack(); track && !track->sttsDeltas.empty() &&
                                                track->sttsDeltas.back() > 0 &&
                                                track->mediaTimescale > 0)
    out.lastFrameDuration =
        av_rescale(track->sttsDeltas.back(), kTicksPerSecond, track->mediaTimescale);
  out.videoStart = job.videoStartTime;
  out.shift = std::max<int64_t>(0, -job.videoStartTime);
  out.step = std::max(1, job.state->pool.frameStep);
  out.rotation = mp4.VideoRotation();
  out.primaries = static_cast<AVColorPrimaries>(job.colorPrimaries);
  out.transfer = static_cast<AVColorTransferCharacteristic>(job.colorTransfer);
  out.colorSpace = static_cast<AVColorSpace>(job.colorSpace);
  out.creationTime = job.creationTimeTag;
  out.tags = job.sourceTags;
  return true;
}

}  // namespace quarvix
