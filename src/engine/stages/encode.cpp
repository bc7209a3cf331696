#include "engine/stages/encode.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "media/encode_timing.h"
#include "media/video_encoder.h"
#include "media/writing_session.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};

enum class Wait { kStamped, kExhausted, kStopped };

std::atomic<int> awaitingAFrame{0};

// Waits until frame f is stamped, the stamp thread has ended, or a stop comes.
Wait WaitForStamped(JobState& state, int32_t f) {
  StageControl& encode = state.stage(kStageEncode);
  StageControl& stamp = state.stage(kStageStamp);
  const auto ready = [&] {
    return state.pool.IsStamped(f) || encode.StopRequested() || !stamp.IsRunning();
  };
  if (!ready()) {
    ++awaitingAFrame;
    while (!state.signal.WaitFor(ready, kWaitSafetyNet)) {
    }
    --awaitingAFrame;
  }
  if (state.pool.IsStamped(f)) return Wait::kStamped;
  if (encode.StopRequested()) return Wait::kStopped;
  // Only a stamp stage that completed ends the video; one that was stopped or failed leaves it
  // unfinished.
  return stamp.Completed() ? Wait::kExhausted : Wait::kStopped;
}

uint32_t Encode(StampJob& job) {
  JobState& state = *job.state;
  FramePool& pool = state.pool;
  StageControl& encode = state.stage(kStageEncode);
  // Every decoder delivers its pictures at the output size.
  if (!FitsSlot(job.outputWidth, job.outputHeight)) return kEFail;

  WritingSession session(job);
  if (const uint32_t failure = session.Open()) return failure;
  const OutputFormat& format = session.format();
  VideoEncoder encoder;
  std::string reason;
  if (!encoder.Open(format, job.bitrate, &reason)) {
    char size[40];
    std::snprintf(size, sizeof size, "%d x %d", format.width, format.height);
    const std::string line = "media: the H.264 encoder refused the pictures of <" +
                             job.inputPath.string() + "> (" + size + "): " + reason + ".";
    ReportFailure(job, StatusCode::kCodecFailure, "media", line);
    return kEFail;
  }
  const AVStream* stream = session.file().AddVideo(format, encoder.context());
  if (!stream) return kEFail;
  encoder.SetStream(stream);
  if (const uint32_t failure = session.Begin()) return failure;

  const int32_t step = format.step;
  const int64_t lastDuration =
      std::max<int64_t>(1, av_rescale_q(format.lastFrameDuration, k100ns, format.timeBase));
  int64_t lastPts = AV_NOPTS_VALUE;
  for (uint32_t n = 0;; ++n) {
    if (encode.StopRequested()) return kStoppedBetweenFrames;
    const int32_t f = static_cast<int32_t>(n) * step;
    const Wait wait = WaitForStamped(state, f);
    if (wait == Wait::kStopped) return kStoppedWaitingForFrame;
    if (wait == Wait::kExhausted) {
      if (const uint32_t failure = encoder.Flush(session.file(), lastDuration)) return failure;
      return session.Finish(n);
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
    const int64_t pts = PresentationTime(time, format, lastPts);
    lastPts = pts;
    // A stamped slot is written by nobody until it is freed, so the encoder reads it in place.
    const uint32_t failure = encoder.Encode(picture, pts, session.file());
    pool.MarkFree(f);
    if (failure) return failure;
    // The sound goes along as far as this picture's nominal end.
    const int64_t videoEnd = av_rescale_q(pts + format.frameTicks, format.timeBase, k100ns);
    if (const uint32_t code = session.AfterSample(n + 1, videoEnd)) return code;
  }
}

}  // namespace

int SoftwareEncodersAwaitingAFrame() {
  return awaitingAFrame.load();
}

uint32_t SoftwareEncodeThread(StampJob& job) {
  RunningStage running(job.state->stage(kStageEncode));
  const uint32_t code = Encode(job);
  running.Complete(code == 0);
  return code;
}

}  // namespace quarvix
