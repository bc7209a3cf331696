// A software H.264 decoder fed with Annex B access units: the job's decoder, and the preview's
// (a few units around the wanted frame, read straight from the file). Pictures come out in
// display order.
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg_holders.h"

namespace quarvix {

class AccessUnitDecoder {
 public:
  // False when libavcodec has no H.264 decoder or it cannot be opened. More than one thread
  // decodes several pictures at once, and holds as many back.
  bool Open(int threads = 1);
  bool IsOpen() const { return context_ != nullptr; }
  // Forgets every picture in flight, before decoding from another key frame.
  void Flush();
  // Hands one unit to the decoder; length 0 ends the stream (what is held back comes out).
  // `pts` comes back as its picture's pts. False, with the decoder's reason in `error`, when it
  // refused the unit.
  bool Send(const uint8_t* data, int32_t length, int64_t pts, std::string& error);
  bool Send(const uint8_t* data, int32_t length, std::string& error) {
    return Send(data, length, AV_NOPTS_VALUE, error);
  }
  // The next picture in display order into `frame`; false when the decoder needs more input
  // (or has given everything after the end).
  bool Receive(AVFrame& frame);

 private:
  CodecContextPtr context_;
  PacketPtr packet_;
};

}  // namespace quarvix
