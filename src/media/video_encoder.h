// H.264 encoding of the stamped pictures with libx264, the one software encoder of every path
// (the software back end's and every hardware fallback's): I420 in at the output size, packets
// out with their times, each picture at its own time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "media/ffmpeg_holders.h"
#include "media/output_format.h"

namespace quarvix {

// Takes one packet, its times in the encoder's time base; false when it cannot.
using PacketSink = std::function<bool(const AVPacket& packet)>;

class VideoEncoder {
 public:
  // Opens libx264 for `format` at `bitrate` bits per second. False when it cannot be opened,
  // with the encoder's reason in `reason` when one is given.
  bool Open(const OutputFormat& format, int64_t bitrate, std::string* reason = nullptr);
  // The stream's codec parameters (the global header among them), for the muxer; null when
  // memory is short.
  std::shared_ptr<const AVCodecParameters> Parameters() const;

  // Encodes one tightly packed I420 picture of the output size, shown at `pts` (in the format's
  // time base, later than the picture before) until the next picture's time, and hands the
  // packets that are ready to `sink`. The encoder has taken its own copy when this returns, so the
  // picture may be reused then; it is read in place, without a copy of ours. 0 or a failure
  // code.
  uint32_t Encode(const uint8_t* picture, int64_t pts, const PacketSink& sink);
  // Drains the encoder into `sink`; the last picture is shown for `lastDuration` ticks. 0 or a
  // failure code.
  uint32_t Flush(const PacketSink& sink, int64_t lastDuration);

 private:
  uint32_t Drain(const PacketSink& sink);

  CodecContextPtr encoder_;
  PacketPtr packet_;
  // How long each picture sent is shown, by its time, once the next one has come; and the
  // packets held until theirs is known (written in the order the encoder gave them).
  std::map<int64_t, int64_t> durations_;
  int64_t lastPts_ = AV_NOPTS_VALUE;
  std::deque<PacketPtr> held_;
};

}  // namespace quarvix
