/*
 * Runs a job's encode stage on NVENC, falling back to libx264 for the same stamped frames when the
 * NVENC session cannot start. The NvencSession lives in an inner scope, so its teardown is done
 * before the software encoder runs. The stage counts as completed only for a result of 0.
 */
#include "nvidia/nvenc_encode_thread.h"

#include <cstdio>
#include <string>

#include "media/encode_timing.h"
#include "media/x264_encode.h"
#include "nvidia/encode_settings.h"
#include "nvidia/nvenc_session.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "pipeline/stamped_frames.h"

namespace quarvix {
namespace {

// Drops one trailing newline, so a forwarded entry does not end in an empty line.
void Say(StampJob& job, std::string line, LogLevel level = LogLevel::kInfo) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  LogLine(job, level, "nvidia", line);
}

void Fail(StampJob& job, const std::string& line) {
  ReportFailure(job, StatusCode::kDeviceFailure, "nvidia", line);
}

}  // namespace

uint32_t NvencEncodeThread(StampJob& job, const NvidiaLibraryPaths& paths) {
  RunningStage running(job.state->stage(kStageEncode));
  EncodeSettings settings;
  if (!EncodeSettingsFor(job, settings)) {
    Fail(job, "nvidia: the output of <" + job.inputPath.string() + "> has no usable size or rate");
    return kEFail;
  }
  StampedFrames frames(job);
  uint32_t result = 0;
  bool inSoftware = false;
  {
    // Each session log entry goes to the job log at its own level.
    NvencSession encoder(frames, Log([&job](const LogEntry& e) { Say(job, e.line, e.level); }));
    const std::string startFailure = encoder.Start(paths, settings);
    if (!startFailure.empty()) {
      Say(job,
          "nvidia: NVENC cannot encode <" + job.inputPath.string() + ">: " + startFailure +
              "; encoding in software instead",
          LogLevel::kWarning);
      inSoftware = true;
    } else if (const std::string failure = encoder.Run(); !failure.empty()) {
      Fail(job, "NVIDIA GPU encoder failed after " + std::to_string(encoder.PicturesSubmitted()) +
                    " pictures of <" + job.inputPath.string() + ">: " + failure);
      // LastStatus holds the answer to the call that failed, so this hint follows only an
      // out-of-memory answer.
      if (encoder.LastStatus() == NV_ENC_ERR_OUT_OF_MEMORY)
        Fail(job, "NVIDIA GPU encoder failed: GPU out of memory. Try to disable GPU acceleration.");
      result = kEFail;
    }
  }
  // The NVENC run is gone, with every driver object of it, before libx264 takes over.
  if (inSoftware) result = EncodeWithX264(job, frames);
  // A stop still yields 0 from either encoder, so the stopped frames turn it into
  // kStoppedWaitingForFrame; this covers the libx264 path too.
  if (result == 0 && frames.Stopped()) result = kStoppedWaitingForFrame;
  running.Complete(result == 0);
  return result;
}

}  // namespace quarvix
