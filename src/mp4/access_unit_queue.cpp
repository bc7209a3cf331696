/*
 * One mutex guards the queue, the recycled buffers, the produced count and the closed flag, and
 * the change callback runs only after that lock is released. Pop puts each unit's buffer into
 * spare_ and Push hands one back to the caller, so storage circulates instead of being allocated
 * again. Close drops the units but keeps the count; Clear also resets the count and reopens the
 * queue.
 */
#include "mp4/access_unit_queue.h"

#include <cstring>

namespace quarvix {

void AccessUnitQueue::Changed() const {
  if (onChange_) onChange_();
}

void AccessUnitQueue::Clear() {
  {
    std::lock_guard lock(mutex_);
    units_.clear();
    spare_.clear();
    produced_ = 0;
    closed_ = false;
  }
  Changed();
}

void AccessUnitQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    units_.clear();
    spare_.clear();
    closed_ = true;
  }
  Changed();
}

bool AccessUnitQueue::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void AccessUnitQueue::Push(AccessUnit& unit) {
  if (unit.length <= 0 || !unit.data) return;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    units_.push_back(std::move(unit));
    // With no spare buffer, the caller gets back a unit without storage and must allocate one.
    unit = AccessUnit{};
    if (!spare_.empty()) {
      unit.data = std::move(spare_.back());
      spare_.pop_back();
    }
    ++produced_;
  }
  Changed();
}

bool AccessUnitQueue::Pop(uint8_t* buffer, int32_t& length) {
  {
    std::lock_guard lock(mutex_);
    if (units_.empty()) return false;
    AccessUnit& oldest = units_.front();
    std::memcpy(buffer, oldest.data.get(), static_cast<size_t>(oldest.length));
    length = oldest.length;
    spare_.push_back(std::move(oldest.data));
    units_.pop_front();
  }
  Changed();
  return true;
}

size_t AccessUnitQueue::Count() const {
  std::lock_guard lock(mutex_);
  return units_.size();
}

uint32_t AccessUnitQueue::Produced() const {
  std::lock_guard lock(mutex_);
  return produced_;
}

}  // namespace quarvix
