// The software decoder of the decode thread: libavcodec fed with the job's access units, the
// same units every hardware decoder takes, its pictures in display order into frame-pool slots
// through the decoder callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarvix {

struct DecoderCallbacks;

// What one decoding run did.
struct DecodeReport {
  // The decoder opened; false when libavcodec cannot decode the stream at all.
  bool started = false;
  // It read the stream to its end, rather than being stopped.
  bool reachedEnd = false;
  int64_t framesDelivered = 0;
  // The first reason the decoder gave for a unit it could not decode.
  std::string firstError;
};

// What the decoder is told of the stream before its first unit.
struct DecoderInput {
  // The coded picture's size, for the decoder's thread count (0 when unknown).
  uint32_t width = 0;
  uint32_t height = 0;
  // Each sample's time in decoding order, 100 ns units from the first picture shown: the n-th
  // unit's picture shows at times[n] (SampleTimesFromFirst). A picture beyond it gets no time.
  std::vector<int64_t> times;
};

// Reads units through callbacks.readAccessUnit until its length 0, and delivers every picture
// as I420 of callbacks.outputWidth x outputHeight (scaled on the way when the picture's own size
// differs; the decoded size when those are 0), limited range, whatever the source's format, range
// or bit depth. Frames are numbered from callbacks.firstFrame upwards. It ends at the end of the
// stream, when `stopRequested` says so (asked between pictures), or when acquireSlot gives
// nothing (no one will take the picture).
DecodeReport DecodeAccessUnits(const DecoderInput& input, const DecoderCallbacks& callbacks,
                               const std::function<bool()>& stopRequested);

}  // namespace quarvix
