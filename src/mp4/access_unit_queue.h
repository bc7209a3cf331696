// Access units on their way from the feeder to a hardware decoder, oldest first. The storage of
// a popped unit is kept for a later push, so a job allocates only as many 6 MiB units as it ever
// holds at once, plus the one being filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mp4/access_unit.h"

namespace quarvix {

class AccessUnitQueue {
 public:
  // Called after every push and pop, outside the queue's lock, so that whoever waits on the
  // other side looks again.
  void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  // Empties the queue and frees all its storage; the produced count starts again at 0, and a
  // closed queue opens again.
  void Clear();
  // The reader takes no more units (it has read the last, decodes another way, or failed):
  // the queued ones are dropped and later pushes are refused, so the feeder need not wait.
  void Close();
  bool IsClosed() const;
  // Appends `unit` without copying it: its storage moves into the queue, and `unit` comes back
  // with the storage of an earlier popped unit (or none) for the next sample. An empty unit is
  // left where it is: a reader would take its length 0 for the end of the stream. So is any
  // unit once the queue is closed.
  void Push(AccessUnit& unit);
  // Copies the oldest unit into `buffer` (room for kAccessUnitBytes), gives its length and
  // drops it. False, with `length` untouched, when the queue is empty.
  bool Pop(uint8_t* buffer, int32_t& length);

  size_t Count() const;
  // Units pushed since the last Clear.
  uint32_t Produced() const;

 private:
  void Changed() const;

  mutable std::mutex mutex_;
  std::deque<AccessUnit> units_;
  std::vector<std::unique_ptr<uint8_t[]>> spare_;
  uint32_t produced_ = 0;
  bool closed_ = false;
  std::function<void()> onChange_;
};

}  // namespace quarvix
