#include "engine/stages/decode.h"

#include <functional>
#include <string>

#include "media/software_decoder.h"
#include "mp4/presentation_times.h"
#include "pipeline/access_unit_feed.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

static_assert(10 + kMaxWaitingFramesBeyondStep <= kFrameSlots);

namespace {

using UnitSource = std::function<void(uint8_t* buffer, int32_t& length)>;

uint32_t Decode(StampJob& job, UnitSource units) {
  JobState& state = *job.state;
  StageControl& stage = state.stage(kStageDecode);
  RunningStage running(stage);

  DecoderCallbacks callbacks = PoolFillingCallbacks(job);
  callbacks.readAccessUnit = std::move(units);
  DecoderInput input;
  input.width = job.decodedWidth;
  input.height = job.decodedHeight;
  input.times = SampleTimesFromFirst(state.mp4);
  const DecodeReport report =
      DecodeAccessUnits(input, callbacks, [&stage] { return stage.StopRequested(); });
  job.framesRead = report.framesDelivered;
  job.readError = report.firstError;
  // Nobody reads further units: the time-code stage stops feeding.
  state.accessUnits.Close();

  // Read before the flag goes down: a StopAndWait clears the request once it sees the stage idle.
  const bool stopped = stage.StopRequested();
  if (!stopped && report.framesDelivered == 0) {
    std::string line = "media: no picture of <" + job.inputPath.string() + "> could be decoded";
    line += report.firstError.empty() ? ": none could be read where the file's tables point."
                                      : ": " + report.firstError + ".";
    ReportFailure(job, StatusCode::kDamagedInput, "media", line);
  }
  running.Complete(!stopped && report.started && report.reachedEnd);
  return stopped ? kEFail : 0;
}

}  // namespace

uint32_t DecodeThread(StampJob& job) {
  return Decode(job, AccessUnitReader(*job.state));
}

uint32_t DecodeFromTheFileThread(StampJob& job) {
  // As the time-code stage's feed: an unreadable sample ends the units, and the job says the
  // file was read in part.
  return Decode(job, FileAccessUnitReader(*job.state, job.input, Log([&job](const LogEntry& entry) {
                  LogLine(job, LogLevel::kWarning, entry.module, entry.line);
                })));
}

}  // namespace quarvix
