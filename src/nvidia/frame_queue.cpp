/*
 * CUVIDFrameQueue keeps the same bookkeeping with the same code: a ring of display records read
 * from readPosition_ with count_ entries, an in-use flag per surface, and one condition variable
 * notified after every change. endOfDecode_ releases every waiter.
 */
#include "nvidia/frame_queue.h"

namespace quarvix {

bool CUVIDFrameQueue::Enqueue(const CUVIDPARSERDISPINFO& picture) {
  if (!IsSurface(picture.picture_index)) return false;
  std::unique_lock lock(mutex_);
  inUse_[picture.picture_index] = true;
  changed_.wait(lock, [this] { return count_ < kCapacity || endOfDecode_; });
  if (endOfDecode_) return false;
  // The slot after the last queued record, wrapping modulo kCapacity.
  ring_[(readPosition_ + count_) % kCapacity] = picture;
  ++count_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool CUVIDFrameQueue::Dequeue(CUVIDPARSERDISPINFO& picture, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, wait, [this] { return count_ > 0; })) return false;
  picture = ring_[readPosition_];
  readPosition_ = (readPosition_ + 1) % kCapacity;
  --count_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void CUVIDFrameQueue::ReleaseFrame(int pictureIndex) {
  if (!IsSurface(pictureIndex)) return;
  {
    std::lock_guard lock(mutex_);
    inUse_[pictureIndex] = false;
  }
  changed_.notify_all();
}

bool CUVIDFrameQueue::WaitUntilFree(int pictureIndex) {
  if (!IsSurface(pictureIndex)) return false;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !inUse_[pictureIndex] || endOfDecode_; });
  // Returns false once decoding has ended, even when the surface became free in the same wake-up.
  return !endOfDecode_;
}

bool CUVIDFrameQueue::IsInUse(int pictureIndex) {
  if (!IsSurface(pictureIndex)) return false;
  std::lock_guard lock(mutex_);
  return inUse_[pictureIndex];
}

void CUVIDFrameQueue::EndDecode() {
  {
    // Set under the mutex so a waiter between checking its predicate and sleeping cannot miss this
    // notification.
    std::lock_guard lock(mutex_);
    endOfDecode_ = true;
  }
  changed_.notify_all();
}

bool CUVIDFrameQueue::IsEmpty() {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}

}  // namespace quarvix
