// How the stages of a job hand work over: every change a waiter may be waiting for (a slot's
// state, a stage's flags, a thread's end) is announced here, and each waiter sleeps until its
// condition holds, instead of polling. A timed wait stays only as a safety net.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quarvix {

// How long a wait lasts at most before it tests its condition again, whatever was announced:
// only a guard against a change that was never announced.
inline constexpr std::chrono::milliseconds kWaitSafetyNet{100};

class JobSignal {
 public:
  // Wakes every waiter. Callable with any other lock held: the waiters test their conditions
  // outside this object's lock.
  void Notify() {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
    }
    changed_.notify_all();
  }

  // Waits until `ready()` holds or `timeout` has passed; gives ready()'s last answer. ready() is
  // called without this object's lock, so it may take other locks.
  template <class Ready>
  bool WaitFor(Ready ready, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = generation_;
      }
      if (ready()) return true;
      bool changed;
      {
        std::unique_lock lock(mutex_);
        // A change announced since `seen` was read is not missed: the generation moved on.
        changed = changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
      }
      // ready() takes other locks, and Notify may be called under them: never under this one.
      if (!changed) return ready();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

}  // namespace quarvix
