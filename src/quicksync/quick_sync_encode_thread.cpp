/*
 * Runs one job's encode stage on the Media SDK and falls back to libx264 when the hardware cannot
 * start. StampedFrames sits between the pool and both encoders: the pipeline reaches it through
 * fetch, release and put callbacks, and its Released count decides whether a late failure can
 * still fall back. The pipeline is closed before libx264 starts, and the stage completes only with
 * a zero result.
 */
#include "quicksync/quick_sync_encode_thread.h"

#include <string>

#include "media/encode_timing.h"
#include "media/x264_encode.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "pipeline/stamped_frames.h"
#include "quicksync/encode_pipeline.h"

namespace quarvix {
namespace {

void Say(StampJob& job, const std::string& line) {
  LogLine(job, LogLevel::kInfo, "quicksync", line);
}

void Fail(StampJob& job, const std::string& line) {
  ReportFailure(job, StatusCode::kDeviceFailure, "quicksync", line);
}

}  // namespace

uint32_t QuickSyncEncodeThread(StampJob& job, const QuickSyncOptions& options) {
  RunningStage running(job.state->stage(kStageEncode));
  const std::string input = job.inputPath.string();
  EncodeParams params;
  // Unusable parameters fail the job outright, with no libx264 attempt.
  if (!EncodeParamsFor(job, params)) {
    Fail(job, "quicksync: the output of <" + input + "> has no usable size or rate");
    return kEFail;
  }
  StampedFrames frames(job);
  std::string cannotStart;
  uint32_t result = 0;
  MfxDispatcher dispatcher;
  if (dispatcher.Load(options.library) != MFX_ERR_NONE) {
    cannotStart = "the Media SDK dispatcher " + options.library + " cannot be loaded";
  } else if (!dispatcher.HasPipelines()) {
    cannotStart = "the Media SDK dispatcher " + options.library + " lacks the encoding functions";
  } else {
    EncodeFrameCallbacks callbacks;
    // The callbacks hold frames by reference; only the pipeline uses them, and it lives inside
    // this block.
    callbacks.fetch = [&frames](uint32_t n) { return frames.Fetch(n); };
    callbacks.release = [&frames](uint32_t n) { frames.Release(n); };
    callbacks.put = [&frames](const uint8_t* bytes, size_t length) {
      return frames.Put(bytes, length);
    };
    EncodePipeline pipeline(
        dispatcher.functions(), callbacks, options, [&frames] { return frames.StopRequested(); },
        Log([&job](const LogEntry& e) { LogLine(job, e.level, e.module, e.line); }));
    if (pipeline.Init(params) != MFX_ERR_NONE) {
      cannotStart = pipeline.failure().Text();
    } else {
      Say(job, "quicksync: encoding <" + input + "> with Intel QuickSync (" +
                   pipeline.SessionText() + ")");
      const mfxStatus status = pipeline.Run();
      // An abort after a stop request is the stop itself, not a failure.
      if (status != MFX_ERR_NONE && !(status == MFX_ERR_ABORTED && frames.StopRequested())) {
        if (frames.Released() == 0 && !pipeline.failure().empty()) {
          // No frame has left the pool yet, so the whole video can still go to libx264.
          cannotStart = pipeline.failure().Text();
        } else {
          Fail(job, "Failed other.");
          Fail(job, "quicksync: Intel QuickSync failed after " +
                        std::to_string(pipeline.PicturesWritten()) + " pictures of <" + input +
                        ">: " + pipeline.failure().Text());
          result = kEFail;
        }
      }
    }
    // The runtime lets go of every surface and buffer before libx264 takes over.
    pipeline.Close();
  }
  // A stop requested during the hardware attempt skips the fallback, even when cannotStart was
  // set.
  if (!cannotStart.empty() && !frames.StopRequested()) {
    LogLine(job, LogLevel::kWarning, "quicksync",
            "quicksync: Intel QuickSync cannot encode <" + input + ">: " + cannotStart +
                "; encoding in software instead");
    result = EncodeWithX264(job, frames);
  }
  // A zero result that ended on a stop is not a finished output, so it gets its own code.
  if (result == 0 && (frames.Stopped() || frames.StopRequested())) result = kStoppedWaitingForFrame;
  running.Complete(result == 0);
  return result;
}

}  // namespace quarvix
