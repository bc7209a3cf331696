#include "media/software_encoder.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/job_state.h"
#include "engine/stamp_job.h"
#include "media/video_encoder.h"
#include "media/writing_session.h"
#include "settings/app_settings.h"

namespace quarvix {
namespace {

// Short, so that the encoder follows the stamp thread closely at the start and the end of a
// file.
constexpr auto kFramePoll = std::chrono::milliseconds(10);

enum class Wait { kStamped, kExhausted, kStopped };

// Polls until frame f is stamped, holding the pool lock only for each test.
Wait WaitForStamped(JobState& state, int32_t f) {
  StageControl& encode = state.stage(kStageEncode);
  StageControl& stamp = state.stage(kStageStamp);
  for (;;) {
    if (state.pool.IsStamped(f)) return Wait::kStamped;
    if (encode.StopRequested()) return Wait::kStopped;
    if (!stamp.IsRunning()) {
      // The stamp thread may have marked the frame just before it ended.
      return state.pool.IsStamped(f) ? Wait::kStamped : Wait::kExhausted;
    }
    std::this_thread::sleep_for(kFramePoll);
  }
}

uint32_t Encode(StampJob& job) {
  JobState& state = *job.state;
  FramePool& pool = state.pool;
  StageControl& encode = state.stage(kStageEncode);
  // The NVIDIA decoder already scales the pictures to the output size.
  const bool scaledByDecoder =
      job.settings && job.settings->hwDecode && job.settings->accelMode == kAccelNvidia;
  const uint32_t width = scaledByDecoder ? job.outputWidth : job.decodedWidth;
  const uint32_t height = scaledByDecoder ? job.outputHeight : job.decodedHeight;
  if (!FitsSlot(width, height)) return kEFail;

  WritingSession session(job);
  if (const uint32_t failure = session.Open()) return failure;
  VideoEncoder encoder;
  if (!encoder.Open(session.format(), job.bitrate, static_cast<int>(width),
                    static_cast<int>(height)))
    return kEFail;
  const AVStream* stream = session.file().AddVideo(session.format(), encoder.context());
  if (!stream) return kEFail;
  encoder.SetStream(stream);
  if (const uint32_t failure = session.Begin()) return failure;

  const int32_t step = pool.frameStep > 0 ? pool.frameStep : 1;
  for (uint32_t n = 0;; ++n) {
    if (encode.StopRequested()) return kStoppedBetweenFrames;
    const int32_t f = static_cast<int32_t>(n) * step;
    const Wait wait = WaitForStamped(state, f);
    if (wait == Wait::kStopped) return kStoppedWaitingForFrame;
    if (wait == Wait::kExhausted) {
      if (const uint32_t failure = encoder.Flush(session.file())) return failure;
      return session.Finish(n);
    }
    const uint8_t* picture;
    {
      std::lock_guard lock(pool.Lock());
      if (step > 1) pool.DropSkipped(f);
      picture = pool.BufferOf(f);
    }
    if (!picture) return kEFail;
    // A stamped slot is written by nobody until it is freed, so the encoder reads it in place.
    const uint32_t failure = encoder.Encode(picture, n, session.file());
    pool.MarkFree(f);
    if (failure) return failure;
    if (const uint32_t code = session.AfterSample(n + 1)) return code;
  }
}

}  // namespace

uint32_t SoftwareEncodeThread(StampJob& job) {
  StageControl& encode = job.state->stage(kStageEncode);
  encode.SetRunning(true);
  const uint32_t code = Encode(job);
  encode.SetRunning(false);
  return code;
}

}  // namespace quarvix
