#include "media/output_format.h"

#include <climits>

#include "engine/job_state.h"
#include "engine/stamp_job.h"
#include "media/media_source.h"

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};

}  // namespace

AVRational ScaledPixelAspect(AVRational aspect, uint32_t sourceWidth, uint32_t sourceHeight,
                             uint32_t width, uint32_t height) {
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  if (sourceWidth == 0 || sourceHeight == 0 || width == 0 || height == 0) return aspect;
  AVRational result{1, 1};
  // H.264 carries the aspect in 16-bit fields.
  av_reduce(&result.num, &result.den, int64_t{aspect.num} * sourceWidth * height,
            int64_t{aspect.den} * sourceHeight * width, 65535);
  return result;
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
  MediaSource source;
  if (!source.Open(job.inputPath) || !source.video()) return false;
  const AVStream* video = source.video();
  out = OutputFormat{};
  out.width = static_cast<int>(job.outputWidth);
  out.height = static_cast<int>(job.outputHeight);
  if (job.rateNumerator > 0 && job.rateDenominator > 0 && job.rateNumerator <= INT_MAX &&
      job.rateDenominator <= INT_MAX)
    out.frameRate =
        AVRational{static_cast<int>(job.rateNumerator), static_cast<int>(job.rateDenominator)};
  const AVRational aspect{static_cast<int>(job.aspectNumerator & INT_MAX),
                          static_cast<int>(job.aspectDenominator & INT_MAX)};
  out.pixelAspect = ScaledPixelAspect(aspect, job.decodedWidth, job.decodedHeight, job.outputWidth,
                                      job.outputHeight);
  ChooseTiming(job.sampleDuration, video->time_base, out.timeBase, out.frameTicks);
  out.rotation = job.state->mp4.VideoRotation();
  out.primaries = video->codecpar->color_primaries;
  out.transfer = video->codecpar->color_trc;
  out.colorSpace = video->codecpar->color_space;
  if (const AVDictionaryEntry* e =
          av_dict_get(source.format()->metadata, "creation_time", nullptr, 0))
    out.creationTime = e->value;
  return true;
}

}  // namespace quarvix
