// What the NVIDIA encode thread falls back to when NVENC cannot start: libx264 delivering the
// same Annex B pictures, parameter sets in front of each key frame, to the same writer.
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg_holders.h"
#include "nvidia/encode_settings.h"

namespace quarvix {

class EncodeFrames;

class X264PictureEncoder {
 public:
  // Empty on success, else why libx264 cannot be opened.
  std::string Open(const EncodeSettings& settings);
  // Encodes every frame Fetch gives, releasing each once the encoder has its copy, and flushes.
  // Empty when the pictures all went to the writer (or a stop ended the run), else why not.
  std::string Run(EncodeFrames& frames);

 private:
  bool Drain(EncodeFrames& frames);

  EncodeSettings settings_;
  CodecContextPtr encoder_;
  PacketPtr packet_;
  FramePtr frame_;
};

}  // namespace quarvix
