/*
 * Hands display records from the parser's thread to the copy loop through a ring guarded by one
 * mutex and one condition variable, and tracks which surfaces are taken. Every state change
 * notifies all waiters, since producers wait for room or a free surface and the consumer waits for
 * a record.
 */
#include "nvidia/decoded_picture_queue.h"

namespace quarvix {

bool DecodedPictureQueue::Enqueue(const CUVIDPARSERDISPINFO& picture) {
  if (!IsSurface(picture.picture_index)) return false;
  std::unique_lock lock(mutex_);
  // The surface is marked in use before the wait for room, so it counts as taken while the parser
  // is blocked.
  inUse_[picture.picture_index] = true;
  changed_.wait(lock, [this] { return count_ < kCapacity || endOfDecode_; });
  if (endOfDecode_) return false;
  ring_[(readPosition_ + count_) % kCapacity] = picture;
  ++count_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool DecodedPictureQueue::Dequeue(CUVIDPARSERDISPINFO& picture, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Returns false on timeout without looking at endOfDecode_; the caller checks that itself.
  if (!changed_.wait_for(lock, wait, [this] { return count_ > 0; })) return false;
  picture = ring_[readPosition_];
  readPosition_ = (readPosition_ + 1) % kCapacity;
  --count_;
  lock.unlock();
  changed_.notify_all();
  return true;
}

void DecodedPictureQueue::ReleaseFrame(int pictureIndex) {
  if (!IsSurface(pictureIndex)) return;
  {
    std::lock_guard lock(mutex_);
    inUse_[pictureIndex] = false;
  }
  changed_.notify_all();
}

bool DecodedPictureQueue::WaitUntilFree(int pictureIndex) {
  if (!IsSurface(pictureIndex)) return false;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !inUse_[pictureIndex] || endOfDecode_; });
  return !endOfDecode_;
}

bool DecodedPictureQueue::IsInUse(int pictureIndex) {
  if (!IsSurface(pictureIndex)) return false;
  std::lock_guard lock(mutex_);
  return inUse_[pictureIndex];
}

void DecodedPictureQueue::EndDecode() {
  {
    std::lock_guard lock(mutex_);
    endOfDecode_ = true;
  }
  changed_.notify_all();
}

bool DecodedPictureQueue::IsEmpty() {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}

}  // namespace quarvix
