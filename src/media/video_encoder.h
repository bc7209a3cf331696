// H.264 encoding of the stamped pictures with libx264: I420 in at the output size, packets out
// into the output file.
#pragma once

#include <cstdint>

#include "media/ffmpeg_holders.h"
#include "media/output_format.h"

namespace quarvix {

class OutputFile;

class VideoEncoder {
 public:
  // Opens libx264 for `format` at `bitrate` bits per second. False when it cannot be opened.
  bool Open(const OutputFormat& format, int64_t bitrate);
  const AVCodecContext* context() const { return encoder_.get(); }
  // The stream the packets go to; set after the output has added it.
  void SetStream(const AVStream* stream) { stream_ = stream; }

  // Encodes one tightly packed I420 picture of the output size as sample `pts` (in nominal
  // sample lengths from 0, increasing) and writes the packets that are ready. The encoder has taken
  // its own copy when this returns, so the picture may be reused then; it is read in place, without
  // a copy of ours. 0 or a failure code.
  uint32_t Encode(const uint8_t* picture, int64_t pts, OutputFile& output);
  // Drains the encoder into the output. 0 or a failure code.
  uint32_t Flush(OutputFile& output);

 private:
  uint32_t Drain(OutputFile& output);

  CodecContextPtr encoder_;
  PacketPtr packet_;
  const AVStream* stream_ = nullptr;
};

}  // namespace quarvix
