// What a hardware encode thread falls back to when its encoder cannot start for a file: libx264
// delivering the same Annex B pictures, parameter sets in front of each key frame, to the same
// writer.
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg_holders.h"

namespace quarvix {

class StampedFrames;
struct StampJob;

struct PictureEncoderSettings {
  int width = 0;
  int height = 0;
  int rateNumerator = 0;
  int rateDenominator = 1;
  // The picture's sample aspect, reduced by the encoder.
  int64_t sampleAspectWidth = 1;
  int64_t sampleAspectHeight = 1;
  // H.264 VUI colour description codes; 2 = unspecified.
  int colorPrimaries = 2;
  int colorTransfer = 2;
  int colorMatrix = 2;
  int64_t bitrate = 0;  // bits per second; 0 leaves libx264's own rate control
  int gopLength = 0;
  // Off where the writer is to get pictures in decoding order equal to display order.
  bool bFrames = true;
};

class X264PictureEncoder {
 public:
  // Empty on success, else why libx264 cannot be opened.
  std::string Open(const PictureEncoderSettings& settings);
  // Encodes every frame Fetch gives, releasing each once libx264 has its copy, and flushes.
  // Empty when the pictures all went to the writer (or a stop ended the run), else why not.
  std::string Run(StampedFrames& frames);

 private:
  bool Drain(StampedFrames& frames);

  PictureEncoderSettings settings_;
  CodecContextPtr encoder_;
  PacketPtr packet_;
  FramePtr frame_;
};

// Encodes the job's stamped frames with libx264 into the writer's queue; 0, or kEFail with the
// reason in the job's log.
uint32_t EncodeWithX264(StampJob& job, StampedFrames& frames,
                        const PictureEncoderSettings& settings);

}  // namespace quarvix
