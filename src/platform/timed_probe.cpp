#include "platform/timed_probe.h"

#include <system_error>
#include <thread>

namespace quarvix {

TimedProbe::TimedProbe(std::function<int()> probe, std::chrono::milliseconds limit)
    : probe_(std::move(probe)), limit_(limit) {}

void TimedProbe::Start() {
  std::lock_guard lock(shared_->mutex);
  StartLocked();
}

void TimedProbe::StartLocked() {
  Shared& s = *shared_;
  if (s.started) return;
  s.started = true;
  try {
    // Detached: a probe stuck in a driver cannot be joined, and must not hold up the exit.
    std::thread([shared = shared_, probe = probe_] {
      const int answer = probe ? probe() : 0;
      std::lock_guard lock(shared->mutex);
      shared->answer = answer;
      shared->done = true;
      shared->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no probe: the hardware counts as absent.
    s.done = true;
  }
}

int TimedProbe::Get() {
  std::unique_lock lock(shared_->mutex);
  Shared& s = *shared_;
  StartLocked();
  if (!s.done && !s.overdue && !s.answered.wait_for(lock, limit_, [&s] { return s.done; })) {
    s.overdue = true;
  }
  return s.done ? s.answer : 0;
}

}  // namespace quarvix
