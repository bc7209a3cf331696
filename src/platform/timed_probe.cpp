/*
 * Runs a device probe at most once, on a detached thread, and lets callers wait for its answer up
 * to a time limit. Start and Get both go through StartLocked under the shared mutex, so whichever
 * comes first launches the probe. The thread stores the answer in the shared block and wakes the
 * waiters. Once one Get has given up waiting, later calls return at once, with the real answer if
 * it has arrived by then.
 */
#include "platform/timed_probe.h"

#include <string>
#include <system_error>
#include <thread>

namespace quarvix {

TimedProbe::TimedProbe(std::function<DeviceFinding()> probe, std::chrono::milliseconds limit)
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
      // The thread captures copies of shared_ and probe_, so it can keep running after this object
      // is gone. An empty probe function gives a default finding.
      DeviceFinding answer = probe ? probe() : DeviceFinding{};
      std::lock_guard lock(shared->mutex);
      shared->answer = std::move(answer);
      shared->done = true;
      shared->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no probe: the hardware counts as absent.
    s.answer.detail = "the probe could not be started (no thread)";
    s.done = true;
  }
}

DeviceFinding TimedProbe::Get() {
  std::unique_lock lock(shared_->mutex);
  Shared& s = *shared_;
  StartLocked();
  // Once overdue is set, later calls skip the wait. The predicate also covers spurious wakeups and
  // a notify sent before the wait began.
  if (!s.done && !s.overdue && !s.answered.wait_for(lock, limit_, [&s] { return s.done; })) {
    s.overdue = true;
  }
  if (s.done) return s.answer;
  const auto ms = limit_.count();
  return {
      .caps = 0,
      .detail = "the probe did not answer within " +
                (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                " (a hung driver?), so it counts as not found"};
}

}  // namespace quarvix
