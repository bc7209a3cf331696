#include "media/software_encoder.h"

#include <climits>
#include <mutex>

#include "media/video_encoder.h"
#include "media/writing_session.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "settings/app_settings.h"

namespace quarvix {
namespace {

enum class Wait { kStamped, kExhausted, kStopped };

// Waits until frame f is stamped, the stamp thread has ended, or a stop comes.
Wait WaitForStamped(JobState& state, int32_t f) {
  StageControl& encode = state.stage(kStageEncode);
  StageControl& stamp = state.stage(kStageStamp);
  while (!state.signal.WaitFor(
      [&] { return state.pool.IsStamped(f) || encode.StopRequested() || !stamp.IsRunning(); },
      kWaitSafetyNet)) {
  }
  if (state.pool.IsStamped(f)) return Wait::kStamped;
  if (encode.StopRequested()) return Wait::kStopped;
  // Only a stamp stage that completed ends the video; one that was stopped or failed leaves it
  // unfinished.
  return stamp.Completed() ? Wait::kExhausted : Wait::kStopped;
}

// When output sample n is shown, in nominal sample lengths: at the source frame's own time
// (sped up by the frame step), so that a source whose frame rate varies keeps its pace and its
// sound in step; at n when the decoder gave no time. Always after the previous sample.
int64_t PresentationTime(uint32_t n, int64_t frameTime, int32_t step, const OutputFormat& format,
                         int64_t lastPts) {
  int64_t pts = n;
  if (frameTime >= 0) {
    AVRational sample{1, 1};
    av_reduce(&sample.num, &sample.den, int64_t{format.timeBase.num} * format.frameTicks,
              format.timeBase.den, INT_MAX);
    pts = av_rescale_q(frameTime / step, AVRational{1, 10000000}, sample);
  }
  return pts > lastPts ? pts : lastPts + 1;
}

uint32_t Encode(StampJob& job) {
  JobState& state = *job.state;
  FramePool& pool = state.pool;
  StageControl& encode = state.stage(kStageEncode);
  // Every decoder delivers its pictures at the output size.
  if (!FitsSlot(job.outputWidth, job.outputHeight)) return kEFail;

  WritingSession session(job);
  if (const uint32_t failure = session.Open()) return failure;
  VideoEncoder encoder;
  if (!encoder.Open(session.format(), job.bitrate)) return kEFail;
  const AVStream* stream = session.file().AddVideo(session.format(), encoder.context());
  if (!stream) return kEFail;
  encoder.SetStream(stream);
  if (const uint32_t failure = session.Begin()) return failure;

  const int32_t step = pool.frameStep > 0 ? pool.frameStep : 1;
  const OutputFormat& format = session.format();
  int64_t lastPts = -1;
  int64_t videoEnd = 0;
  for (uint32_t n = 0;; ++n) {
    if (encode.StopRequested()) return kStoppedBetweenFrames;
    const int32_t f = static_cast<int32_t>(n) * step;
    const Wait wait = WaitForStamped(state, f);
    if (wait == Wait::kStopped) return kStoppedWaitingForFrame;
    if (wait == Wait::kExhausted) {
      if (const uint32_t failure = encoder.Flush(session.file())) return failure;
      return session.Finish(n, videoEnd);
    }
    const uint8_t* picture;
    int64_t time;
    {
      std::lock_guard lock(pool.Lock());
      if (step > 1) pool.DropSkipped(f);
      picture = pool.BufferOf(f);
      time = pool.FrameTimeOf(f);
    }
    if (!picture) return kEFail;
    const int64_t pts = PresentationTime(n, time, step, format, lastPts);
    lastPts = pts;
    // A stamped slot is written by nobody until it is freed, so the encoder reads it in place.
    const uint32_t failure = encoder.Encode(picture, pts, session.file());
    pool.MarkFree(f);
    if (failure) return failure;
    videoEnd = session.VideoTime(static_cast<uint32_t>(pts + 1));
    if (const uint32_t code = session.AfterSample(n + 1, videoEnd)) return code;
  }
}

}  // namespace

uint32_t SoftwareEncodeThread(StampJob& job) {
  RunningStage running(job.state->stage(kStageEncode));
  const uint32_t code = Encode(job);
  running.Complete(code == 0);
  return code;
}

}  // namespace quarvix
