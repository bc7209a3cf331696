// The job's side of an encoder that hands compressed pictures to the writer thread (a hardware
// encoder, or libx264 standing in for one): the stamped frames it takes from the pool in order,
// the slots it gives back, and the pictures it passes on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvix {

struct StampJob;

class StampedFrames {
 public:
  explicit StampedFrames(StampJob& job);

  // The stamped picture of the n-th frame to encode (frame n x the speed-up step, the frames in
  // between freed unencoded), waiting until it is stamped. Null when no frame will come: at the
  // end of the video, or on a stop (see Stopped). The frame's own time goes to the writer, which
  // times the n-th picture by it.
  const uint8_t* Fetch(uint32_t n);
  // The encoder has its own copy of the n-th frame: the slot goes back to the pool.
  void Release(uint32_t n);
  // Appends one compressed picture (Annex B) to the writer's queue; false when it cannot.
  bool Put(const uint8_t* bytes, size_t length);

  // The last Fetch ended on a stop or on a stamp stage that did not complete, not at the end.
  bool Stopped() const { return stopped_; }
  bool StopRequested() const;
  // Frames released so far: once any is, the encoding cannot start over elsewhere.
  uint32_t Released() const { return released_; }

 private:
  StampJob& job_;
  int32_t step_ = 1;
  bool stopped_ = false;
  uint32_t released_ = 0;
  uint32_t timesRecorded_ = 0;
};

}  // namespace quarvix
