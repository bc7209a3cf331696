// H.264 encoding of the stamped pictures with libx264: I420 in at the output size, packets out
// into the output file, each picture at its own time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "media/ffmpeg_holders.h"
#include "media/output_format.h"

namespace quarvix {

class OutputFile;

class VideoEncoder {
 public:
  // Opens libx264 for `format` at `bitrate` bits per second. False when it cannot be opened,
  // with the encoder's reason in `reason` when one is given.
  bool Open(const OutputFormat& format, int64_t bitrate, std::string* reason = nullptr);
  const AVCodecContext* context() const { return encoder_.get(); }
  // The stream the packets go to; set after the output has added it.
  void SetStream(const AVStream* stream) { stream_ = stream; }

  // Encodes one tightly packed I420 picture of the output size, shown at `pts` (in the format's
  // time base, later than the picture before) until the next picture's time, and writes the
  // packets that are ready. The encoder has taken its own copy when this returns, so the
  // picture may be reused then; it is read in place, without a copy of ours. 0 or a failure
  // code.
  uint32_t Encode(const uint8_t* picture, int64_t pts, OutputFile& output);
  // Drains the encoder into the output; the last picture is shown for `lastDuration` ticks. 0
  // or a failure code.
  uint32_t Flush(OutputFile& output, int64_t lastDuration);

 private:
  uint32_t Drain(OutputFile& output);

  CodecContextPtr encoder_;
  PacketPtr packet_;
  const AVStream* stream_ = nullptr;
  // How long each picture sent is shown, by its time, once the next one has come; and the
  // packets held until theirs is known (written in the order the encoder gave them).
  std::map<int64_t, int64_t> durations_;
  int64_t lastPts_ = AV_NOPTS_VALUE;
  std::deque<PacketPtr> held_;
};

}  // namespace quarvix
