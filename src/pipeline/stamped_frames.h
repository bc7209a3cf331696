// The job's side of an encoder, libx264 or a hardware one: the stamped frames it takes from the
// pool in order, the slots it gives back, and the compressed pictures it passes on to the writer
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pipeline/encoded_queue.h"

namespace quarvix {

struct StampJob;

class StampedFrames {
 public:
  explicit StampedFrames(StampJob& job);

  // The stamped picture of the n-th frame to encode (frame n x the speed-up step, the frames in
  // between freed unencoded), waiting until it is stamped. Null when no frame will come: at the
  // end of the video, or on a stop (see Stopped). The frame's own time (100 ns units from the
  // first frame's) goes to `time` when asked, and to the writer, which times the n-th picture of
  // an encoder that gives no times by it.
  const uint8_t* Fetch(uint32_t n, int64_t* time = nullptr);
  // The encoder has its own copy of the n-th frame: the slot goes back to the pool.
  void Release(uint32_t n);
  // Appends one compressed picture (Annex B), with its times when the encoder gave them, to the
  // writer's queue; false when it cannot.
  bool Put(const uint8_t* bytes, size_t length, const std::optional<PictureTiming>& timing = {});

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

// How many encoders wait for a frame to be stamped now: what a test waits for to stop one there,
// instead of guessing how long it takes to get there.
int EncodersAwaitingAFrame();

}  // namespace quarvix
