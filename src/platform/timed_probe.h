// The one cache of hardware probe answers. Rule: a probe is asked once per process, on a thread
// of its own, and its first answer is kept for the process, "not found" included. Why keep
// "not found": the window, the command line and every job of a run then see the same machine
// (a batch cannot switch back ends between files because a busy driver answered differently),
// and no caller pays for a driver session each time it asks. A probe that has not answered
// within the limit counts as "not found" and says so, so a hung driver delays a caller by the
// limit at most and never freezes it; should it answer later, that answer is kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/hardware_caps.h"

namespace quarvix {

class TimedProbe {
 public:
  TimedProbe(std::function<DeviceFinding()> probe, std::chrono::milliseconds limit);

  // Starts the probe without waiting for it (once per process; later calls do nothing).
  void Start();

  // The probe's answer. Waits at most the limit for a probe under way; a probe that has not
  // answered by then counts as not found (its detail says it did not answer in time), and later
  // calls do not wait for it again but take its answer once it comes. Callers on other threads
  // share the one probe.
  DeviceFinding Get();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable answered;
    bool started = false;
    bool done = false;
    bool overdue = false;
    DeviceFinding answer;
  };

  // Called with shared_->mutex held.
  void StartLocked();

  std::function<DeviceFinding()> probe_;
  std::chrono::milliseconds limit_;
  // Shared with the probe's thread, which may outlive this object when the driver hangs.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quarvix
