#include "nvidia/nvenc_encode_thread.h"

#include <cstdio>
#include <string>

#include "media/encode_timing.h"
#include "media/x264_picture_encoder.h"
#include "nvidia/encode_settings.h"
#include "nvidia/nvenc_session.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "pipeline/stamped_frames.h"

namespace quarvix {
namespace {

void Say(StampJob& job, std::string line, LogLevel level = LogLevel::kInfo) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  LogLine(job, level, "nvidia", line);
}

void Fail(StampJob& job, const std::string& line) {
  ReportFailure(job, StatusCode::kDeviceFailure, "nvidia", line);
}

uint32_t EncodeInSoftware(StampJob& job, StampedFrames& frames, const EncodeSettings& settings) {
  PictureEncoderSettings x264;
  x264.width = static_cast<int>(settings.width);
  x264.height = static_cast<int>(settings.height);
  x264.rateNumerator = static_cast<int>(settings.rateNumerator);
  x264.rateDenominator = static_cast<int>(settings.rateDenominator);
  x264.sampleAspectWidth = int64_t{settings.darWidth} * settings.height;
  x264.sampleAspectHeight = int64_t{settings.darHeight} * settings.width;
  x264.colorPrimaries = settings.colorPrimaries;
  x264.colorTransfer = settings.colorTransfer;
  x264.colorMatrix = settings.colorMatrix;
  x264.bitrate = settings.bitrate;
  x264.gopLength = static_cast<int>(settings.gopLength);
  return EncodeWithX264(job, frames, x264);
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
    NvencSession encoder(frames, [&job](const std::string& line) { Say(job, line); });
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
      if (failure.find("NV_ENC_ERR_OUT_OF_MEMORY") != std::string::npos)
        Fail(job, "NVIDIA GPU encoder failed: GPU out of memory. Try to disable GPU acceleration.");
      result = kEFail;
    }
  }
  // The NVENC run is gone, with every driver object of it, before libx264 takes over.
  if (inSoftware) result = EncodeInSoftware(job, frames, settings);
  if (result == 0 && frames.Stopped()) result = kStoppedWaitingForFrame;
  running.Complete(result == 0);
  return result;
}

}  // namespace quarvix
