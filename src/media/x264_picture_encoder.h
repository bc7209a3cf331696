// What a hardware encode thread falls back to when its encoder cannot start for a file: libx264
// with the software path's rules (x264_rules), delivering Annex B pictures, parameter sets in
// front of each key frame, to the same writer the hardware encoder would have fed.
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg_holders.h"

namespace quarvix {

class StampedFrames;
struct OutputFormat;
struct StampJob;

class X264PictureEncoder {
 public:
  // Empty on success, else why libx264 cannot be opened for the pictures `format` describes at
  // `bitrate` bits per second (0 leaves libx264's own rate control).
  std::string Open(const OutputFormat& format, int64_t bitrate);
  // Encodes every frame Fetch gives, releasing each once libx264 has its copy, and flushes.
  // Empty when the pictures all went to the writer (or a stop ended the run), else why not.
  std::string Run(StampedFrames& frames);

 private:
  bool Drain(StampedFrames& frames);

  int width_ = 0;
  int height_ = 0;
  CodecContextPtr encoder_;
  PacketPtr packet_;
  FramePtr frame_;
};

// Encodes the job's stamped frames with libx264 into the writer's queue, as the software path
// would encode them; 0, or kEFail with the reason in the job's log.
uint32_t EncodeInSoftware(StampJob& job, StampedFrames& frames);

}  // namespace quarvix
