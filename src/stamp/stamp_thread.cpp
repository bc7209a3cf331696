#include "stamp/stamp_thread.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/job_state.h"
#include "engine/stamp_job.h"
#include "settings/app_settings.h"
#include "stamp/stamp_compositor.h"

namespace quarvix {
namespace {

// Short, so that the start and the end of a file, where the stages wait on each other, cost
// no noticeable time.
constexpr auto kDecodePoll = std::chrono::milliseconds(10);

}  // namespace

uint32_t StampThread(StampJob& job) {
  JobState& shared = *job.state;
  FramePool& pool = shared.pool;
  StageControl& stage = shared.stage(kStageStamp);
  const StageControl& decode = shared.stage(kStageDecode);
  const AppSettings& settings = *job.settings;
  stage.SetRunning(true);

  bool progressive;
  uint32_t rateNumerator;
  uint32_t rateDenominator;
  {
    std::lock_guard lock(pool.Lock());
    progressive = pool.progressive;
    rateNumerator = pool.rateNumerator;
    rateDenominator = pool.rateDenominator;
  }
  // Without frame times from the decoder, an interlaced frame counts as two samples (fields) of
  // the video track.
  const uint32_t sampleStep = progressive ? 1 : 2;

  StampState state(settings, *job.formats, shared.mp4);
  state.BuildSchedules(rateNumerator, rateDenominator);
  job.firstFrameTime = std::tm{};
  job.lastFrameTime = std::tm{};
  bool haveFirstTime = false;

  // The decoders deliver the pictures at the output size, so the stamps are drawn in output
  // pixels. A size the pool's buffers cannot hold is never blended into, only passed on.
  const uint32_t width = job.outputWidth;
  const uint32_t height = job.outputHeight;
  const bool drawable = FitsSlot(width, height);
  const bool anyEnabled = settings.dateStamp.enabled || settings.timeStamp.enabled;

  uint32_t exitCode = 0;
  uint32_t sample = 0;
  for (int32_t frame = 0;; ++frame) {
    if (stage.StopRequested()) {
      exitCode = kEFail;
      break;
    }
    bool stopped = false;
    for (;;) {
      if (pool.IsDecoded(frame)) break;
      if (stage.StopRequested()) {
        stopped = true;
        break;
      }
      // Decoding has ended: the frame comes now or never, which the test below tells.
      if (!decode.IsRunning()) break;
      std::this_thread::sleep_for(kDecodePoll);
    }
    if (stopped) {
      exitCode = kEFail;
      break;
    }

    std::unique_lock lock(pool.Lock());
    if (!pool.IsDecoded(frame)) {
      // Decoding has ended: the end of the video, or a stop or failure that cut it short, which
      // the encoder must not take for the end.
      if (!decode.Completed()) exitCode = kEFail;
      break;
    }
    const int32_t frameStep = pool.frameStep > 0 ? pool.frameStep : 1;
    if (frame % frameStep == 0 && anyEnabled && drawable) {
      // The sample on show at the frame's own time: whether the file keeps a frame or a single
      // field in each sample, and whatever the frame rate does, the clock then stays true.
      const int64_t frameTime = pool.FrameTimeOf(frame);
      const uint32_t at = frameTime >= 0 ? shared.mp4.SampleAtTime(frameTime) : sample;
      StampFrame(state, pool.BufferOf(frame), width, height, at, 1.0f, 1.0f);
      if (!haveFirstTime && (state.shown[kDateStamp] || state.shown[kTimeStamp])) {
        job.firstFrameTime = state.time;
        haveFirstTime = true;
      }
    }
    // Also the frames left unstamped, so the encoder can take or drop them.
    pool.MarkStamped(frame);
    lock.unlock();

    state.Advance();
    sample += sampleStep;
  }

  // The time of the last frame that showed a stamp (still zero when none did).
  job.lastFrameTime = state.time;
  stage.Finish(exitCode == 0);
  return exitCode;
}

}  // namespace quarvix
