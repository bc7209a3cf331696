// The pictures NVDEC has decoded and the parser has put up for display, waiting for the copy
// loop: a ring of display records, one per decode surface at most, and which surfaces are still
// in use (queued or being copied) so the parser does not decode into them.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "nvidia/frame_queue.h"

namespace quarvix {

class DecodedPictureQueue : public FrameQueue {
 public:
  bool Enqueue(const CUVIDPARSERDISPINFO& picture) override;
  bool Dequeue(CUVIDPARSERDISPINFO& picture, std::chrono::milliseconds wait) override;
  void ReleaseFrame(int pictureIndex) override;

  // Waits until the surface is no longer in use. False when decoding ended first or the
  // index is not a surface.
  bool WaitUntilFree(int pictureIndex);
  bool IsInUse(int pictureIndex);
  // No more records will come (the source ended, or the run is being stopped); wakes every
  // waiter.
  void EndDecode();
  bool IsEndOfDecode() const { return endOfDecode_.load(); }
  bool IsEmpty();

 private:
  static bool IsSurface(int index) { return index >= 0 && index < kCapacity; }

  std::mutex mutex_;
  std::condition_variable changed_;
  int readPosition_ = 0;
  int count_ = 0;
  std::array<bool, kCapacity> inUse_{};
  std::array<CUVIDPARSERDISPINFO, kCapacity> ring_{};
  std::atomic<bool> endOfDecode_{false};
};

}  // namespace quarvix
