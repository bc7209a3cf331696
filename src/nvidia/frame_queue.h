// What the parser puts up for display and the copy loop takes: displayed pictures, and which
// decode surfaces are still in use.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <chrono>

namespace quarvix {

class FrameQueue {
 public:
  // One entry per decode surface the decoder is created with.
  static constexpr int kCapacity = 20;

  virtual ~FrameQueue() = default;
  virtual void SetFrameSize(unsigned /*width*/, unsigned /*height*/) {}
  // Queues a displayed picture and marks its surface in use; waits while the ring is full.
  // False when decoding ended first or the index is not a surface.
  virtual bool Enqueue(const CUVIDPARSERDISPINFO& picture) = 0;
  // The oldest record, waiting up to `wait` for one. False when none came.
  virtual bool Dequeue(CUVIDPARSERDISPINFO& picture, std::chrono::milliseconds wait) = 0;
  // The copy loop is done with the surface: the decoder may use it again.
  virtual void ReleaseFrame(int pictureIndex) = 0;
};

}  // namespace quarvix
