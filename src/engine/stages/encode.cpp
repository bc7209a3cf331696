#include "engine/stages/encode.h"

#include "media/x264_encode.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "pipeline/stamped_frames.h"

namespace quarvix {

uint32_t SoftwareEncodeThread(StampJob& job) {
  StageControl& stage = job.state->stage(kStageEncode);
  // Running already when the controller started it; set here too for a caller that did not.
  if (!stage.IsRunning()) stage.SetRunning(true);
  StampedFrames frames(job);
  const uint32_t code = EncodeWithX264(job, frames);
  stage.Finish(code == 0);
  return code;
}

}  // namespace quarvix
