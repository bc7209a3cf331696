// What the QuickSync encode thread falls back to when the Media SDK cannot start for a file:
// libx264 delivering the same Annex B pictures, parameter sets before each key frame, to the
// same writer.
#pragma once

#include <string>

#include "media/ffmpeg_holders.h"
#include "quicksync/encode_params.h"
#include "quicksync/stamped_frames.h"

namespace quarvix {

class X264FallbackEncoder {
 public:
  // Empty on success, else why libx264 cannot be opened. `bitrate` in bits per second.
  std::string Open(const EncodeParams& params, int64_t bitrate);
  // Encodes every frame Fetch gives, releasing each once libx264 has its copy, and flushes.
  // Empty when the pictures all went to the writer (or a stop ended the run), else why not.
  std::string Run(StampedFrames& frames);

 private:
  bool Drain(StampedFrames& frames);

  EncodeParams params_;
  CodecContextPtr encoder_;
  PacketPtr packet_;
  FramePtr frame_;
};

}  // namespace quarvix
