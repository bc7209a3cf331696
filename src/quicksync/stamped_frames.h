// The job's side of the QuickSync encoder: the stamped frames it takes from the pool in order,
// the slots it gives back, and the compressed pictures it hands to the writer thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quicksync/encode_pipeline.h"

namespace quarvix {

struct StampJob;

class StampedFrames {
 public:
  explicit StampedFrames(StampJob& job);

  // The stamped picture of the n-th frame to encode (frame n x the speed-up step, the frames in
  // between freed unencoded), waiting until it is stamped. Null when no frame will come: at the
  // end of the video, or on a stop (see Stopped).
  const uint8_t* Fetch(uint32_t n);
  // The encoder has its own copy of the n-th frame: the slot goes back to the pool.
  void Release(uint32_t n);
  // Appends one compressed picture to the writer's queue; false when it cannot.
  bool Put(const uint8_t* bytes, size_t length);

  // The last Fetch ended on a stop or on a stamp stage that did not complete, not at the end.
  bool Stopped() const { return stopped_; }
  bool StopRequested() const;
  // Frames released so far: once any is, the encoding cannot start over elsewhere.
  uint32_t Released() const { return released_; }

  EncodeFrameCallbacks Callbacks();

 private:
  StampJob& job_;
  int32_t step_ = 1;
  bool stopped_ = false;
  uint32_t released_ = 0;
};

}  // namespace quarvix
