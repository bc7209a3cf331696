// A hardware probe asked once per process on a thread of its own, so a driver that hangs can
// delay a caller by the time limit at most, and never freezes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quarvix {

class TimedProbe {
 public:
  TimedProbe(std::function<int()> probe, std::chrono::milliseconds limit);

  // Starts the probe without waiting for it (once per process; later calls do nothing).
  void Start();

  // The probe's answer (0 = not available). Waits at most the limit for a probe under way; a
  // probe that has not answered by then counts as 0, and later calls do not wait for it again
  // but take its answer once it comes.
  int Get();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable answered;
    bool started = false;
    bool done = false;
    bool overdue = false;
    int answer = 0;
  };

  // Called with shared_->mutex held.
  void StartLocked();

  std::function<int()> probe_;
  std::chrono::milliseconds limit_;
  // Shared with the probe's thread, which may outlive this object when the driver hangs.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quarvix
