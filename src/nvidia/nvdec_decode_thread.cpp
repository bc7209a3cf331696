#include "nvidia/nvdec_decode_thread.h"

#include <mutex>
#include <string>

#include "nvidia/decode_with_nvdec.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

uint32_t NvdecDecodeThread(StampJob& job, const std::function<uint32_t(StampJob&)>& softwareDecode,
                           const NvidiaLibraryPaths& paths) {
  JobState& state = *job.state;
  StageControl& stage = state.stage(kStageDecode);
  // Running from the start, so that a stop while the driver starts is not lost; a software run
  // taking over sets it again and ends it itself.
  stage.SetRunning(true);

  DecoderCallbacks callbacks = AccessUnitCallbacks(job);

  NvdecOptions options;
  options.paths = paths;
  options.stopRequested = [&stage] { return stage.StopRequested(); };
  options.log = Log([&job](const LogEntry& entry) {
    std::string text = entry.line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    LogLine(job, entry.level, entry.module, text);
  });
  const NvdecReport report = DecodeWithNvdec(callbacks, options);
  // The time-code stage stops feeding: the units have been read, or nobody will read them.
  state.accessUnits.Close();
  const bool stopped = stage.StopRequested();
  if (!stopped && !report.failure.empty() && report.framesDelivered == 0) {
    const std::string line = "nvidia: NVDEC cannot decode <" + job.inputPath.string() +
                             ">: " + report.failure + "; decoding in software instead";
    LogLine(job, LogLevel::kWarning, "nvidia", line);
    return softwareDecode(job);
  }
  job.framesRead = report.framesDelivered;
  if (!stopped && !report.failure.empty()) {
    const std::string line = "nvidia: NVDEC failed after " +
                             std::to_string(report.framesDelivered) + " pictures of <" +
                             job.inputPath.string() + ">: " + report.failure;
    ReportFailure(job, StatusCode::kDeviceFailure, "nvidia", line);
    job.readError = report.failure;
  }
  stage.Finish(!stopped && report.reachedEnd);
  return stopped || !report.failure.empty() ? kEFail : 0;
}

}  // namespace quarvix
