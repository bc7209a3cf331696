#include "engine/time_code_thread.h"

#include <string>

#include "mp4/check_video_file.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

uint32_t TimeCodeThread(StampJob& job) {
  RunningStage running(job.state->stage(kStageTimeCodes));
  std::string message;
  const int result = CheckVideoFile(job.state->mp4, job.inputPath, kJobLoad, 0, message);
  if (result == kCheckOk) PublishFrameCount(*job.state);
  if (result != kCheckOk && !message.empty()) LogLine(job, message.c_str());
  // A clip without a recording time is stamped from 1970 on; the user has to know why.
  if (result == kCheckOk && job.state->mp4.creationTime == 0)
    LogLine(job, (NoRecordingTimeNote(job.inputPath) + "\n").c_str());
  running.Complete(result == kCheckOk);
  return static_cast<uint32_t>(result);
}

}  // namespace quarvix
