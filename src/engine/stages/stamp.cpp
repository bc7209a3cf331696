#include "engine/stages/stamp.h"

#include <array>
#include <mutex>
#include <string>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "settings/job_description.h"
#include "stamp/stamp_compositor.h"

namespace quarvix {
namespace {

// A stamp that does not fit the picture is not lost without a word: one line per stamp and file.
void ReportLostStamps(StampJob& job, const StampState& state, uint32_t width, uint32_t height,
                      std::array<bool, kStampKinds>& reported) {
  for (int kind = 0; kind < kStampKinds; ++kind) {
    if (reported[kind]) continue;
    const std::string line = LostStampLine(state, kind, width, height, job.inputPath.string());
    if (line.empty()) continue;
    reported[kind] = true;
    LogLine(job, LogLevel::kWarning, "stamp", line);
  }
}

}  // namespace

uint32_t StampThread(StampJob& job) {
  JobState& shared = *job.state;
  FramePool& pool = shared.pool;
  StageControl& stage = shared.stage(kStageStamp);
  const StageControl& decode = shared.stage(kStageDecode);
  const JobDescription& description = *job.description;
  RunningStage running(stage);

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

  StampState state(description, *job.formats, shared.mp4,
                   job.clock ? *job.clock : RecordingClock());
  state.BuildSchedules(rateNumerator, rateDenominator);
  job.firstFrameTime = std::tm{};
  job.lastFrameTime = std::tm{};
  bool haveFirstTime = false;

  // The decoders deliver the pictures at the output size, so the stamps are drawn in output
  // pixels. A size the pool's buffers cannot hold is never blended into, only passed on.
  const uint32_t width = job.outputWidth;
  const uint32_t height = job.outputHeight;
  const bool drawable = FitsSlot(width, height);
  const bool anyEnabled = description.date().enabled || description.time().enabled;

  uint32_t exitCode = 0;
  uint32_t sample = 0;
  std::array<bool, kStampKinds> reported{};
  for (int32_t frame = 0;; ++frame) {
    // Wakes as soon as the decoder delivers the frame or ends, or a stop comes.
    while (!shared.signal.WaitFor(
        [&] { return pool.IsDecoded(frame) || stage.StopRequested() || !decode.IsRunning(); },
        kWaitSafetyNet)) {
    }
    if (stage.StopRequested()) {
      exitCode = kEFail;
      break;
    }
    uint8_t* picture;
    int64_t frameTime;
    int32_t frameStep;
    {
      std::lock_guard lock(pool.Lock());
      if (!pool.IsDecoded(frame)) {
        // Decoding has ended: the end of the video, or a stop or failure that cut it short,
        // which the encoder must not take for the end.
        if (!decode.Completed()) exitCode = kEFail;
        break;
      }
      picture = pool.BufferOf(frame);
      frameTime = pool.FrameTimeOf(frame);
      frameStep = pool.frameStep > 0 ? pool.frameStep : 1;
    }
    // A decoded slot that is not yet stamped belongs to this thread alone (the skipped frames
    // that DropSkipped frees are never drawn into), so the pool stays unlocked meanwhile.
    if (frame % frameStep == 0 && anyEnabled && drawable) {
      // The sample on show at the frame's own time: whether the file keeps a frame or a single
      // field in each sample, and whatever the frame rate does, the clock then stays true.
      const uint32_t at = frameTime >= 0 ? shared.mp4.SampleAtTime(frameTime) : sample;
      StampFrame(state, picture, width, height, at, 1.0f, 1.0f);
      ReportLostStamps(job, state, width, height, reported);
      if (!haveFirstTime && (state.shown[kDateStamp] || state.shown[kTimeStamp])) {
        job.firstFrameTime = state.time;
        haveFirstTime = true;
      }
    }
    // Also the frames left unstamped, so the encoder can take or drop them.
    pool.MarkStamped(frame);

    state.Advance();
    sample += sampleStep;
  }

  // The time of the last frame that showed a stamp (still zero when none did).
  job.lastFrameTime = state.time;
  job.lastFrameUtcOffset = state.utcOffset;
  running.Complete(exitCode == 0);
  return exitCode;
}

}  // namespace quarvix
