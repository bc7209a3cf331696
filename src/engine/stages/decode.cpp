#include "engine/stages/decode.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "media/software_decoder.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

static_assert(10 + kMaxWaitingFramesBeyondStep <= kFrameSlots);

uint32_t DecodeThread(StampJob& job) {
  JobState& state = *job.state;
  StageControl& stage = state.stage(kStageDecode);
  RunningStage running(stage);

  DecoderCallbacks callbacks = PoolFillingCallbacks(job);
  const DecodeReport report = DecodeVideo(job.input, state.mp4.VideoTrackId(), callbacks,
                                          [&stage] { return stage.StopRequested(); });
  job.framesRead = report.framesDelivered + report.framesLeftOut;
  job.readError = report.firstError;

  // Read before the flag goes down: a StopAndWait clears the request once it sees the stage idle.
  const bool stopped = stage.StopRequested();
  if (!stopped && report.framesDelivered == 0) {
    std::string line = "media: no picture of <" + job.inputPath.string() + "> could be decoded";
    line += report.firstError.empty() ? ": none could be read where the file's tables point."
                                      : ": " + report.firstError + ".";
    ReportFailure(job, StatusCode::kDamagedInput, "media", line);
  }
  running.Complete(!stopped && report.code == 0 && report.reachedEnd);
  return stopped ? kEFail : 0;
}

}  // namespace quarvix
