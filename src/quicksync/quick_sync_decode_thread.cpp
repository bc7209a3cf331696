#include "quicksync/quick_sync_decode_thread.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/access_unit_feed.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "quicksync/decode_pipeline.h"

namespace quarvix {

uint32_t QuickSyncDecodeThread(StampJob& job,
                               const std::function<uint32_t(StampJob&)>& softwareDecode,
                               const QuickSyncOptions& options) {
  JobState& state = *job.state;
  StageControl& stage = state.stage(kStageDecode);
  // Running from the start, so that a stop while the runtime starts is not lost; a software run
  // taking over sets it again and ends it itself.
  stage.SetRunning(true);

  DecoderCallbacks callbacks = AccessUnitCallbacks(job);

  std::string cannotStart;
  QuickSyncDecodeReport report;
  MfxDispatcher dispatcher;
  if (dispatcher.Load(options.library) != MFX_ERR_NONE) {
    cannotStart = "the Media SDK dispatcher " + options.library + " cannot be loaded";
  } else if (!dispatcher.HasPipelines()) {
    cannotStart = "the Media SDK dispatcher " + options.library + " lacks the decoding functions";
  } else {
    report = DecodeWithQuickSync(
        dispatcher.functions(), callbacks, options, [&stage] { return stage.StopRequested(); },
        Log([&job](const LogEntry& entry) { LogLine(job, entry.level, entry.module, entry.line); }),
        job.inputPath.string());
  }
  // Read before the flag goes down: a StopAndWait clears the request once it sees the stage idle.
  const bool stopped = stage.StopRequested();
  if (!stopped && cannotStart.empty() && !report.failure.empty() && report.framesDelivered == 0)
    cannotStart = report.failure.Text();
  // The time-code stage stops feeding: the units have been read, or nobody will read them.
  state.accessUnits.Close();
  if (!stopped && !cannotStart.empty()) {
    LogLine(job, LogLevel::kWarning, "quicksync",
            "quicksync: Intel QuickSync cannot decode <" + job.inputPath.string() +
                ">: " + cannotStart + "; decoding in software instead");
    return softwareDecode(job);
  }
  job.framesRead = report.framesDelivered;
  if (!stopped && !report.failure.empty()) {
    ReportFailure(job, StatusCode::kDeviceFailure, "quicksync",
                  "quicksync: Intel QuickSync failed after " +
                      std::to_string(report.framesDelivered) + " pictures of <" +
                      job.inputPath.string() + ">: " + report.failure.Text());
    job.readError = report.failure.Text();
  }
  stage.Finish(!stopped && report.failure.empty());
  return stopped || !report.failure.empty() ? kEFail : 0;
}

}  // namespace quarvix
