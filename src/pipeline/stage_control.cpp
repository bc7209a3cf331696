#include "pipeline/stage_control.h"

#include <chrono>
#include <thread>

#include "pipeline/job_signal.h"

namespace quarvix {

void StageControl::Changed() {
  if (signal_) signal_->Notify();
}

void StageControl::SetRunning(bool value) {
  {
    std::lock_guard lock(mutex_);
    if (value) completed_ = false;
    running_ = value;
  }
  Changed();
}

void StageControl::Finish(bool completed) {
  {
    std::lock_guard lock(mutex_);
    // Before the running flag drops: whoever sees the stage idle also sees how it ended.
    completed_ = completed;
    running_ = false;
  }
  Changed();
}

void StageControl::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    if (running_) stopRequested_ = true;
  }
  Changed();
}

void StageControl::StopAndWait(bool value) {
  // Without a signal (a stage on its own) the wait falls back to short polls.
  constexpr auto kSafetyNet = std::chrono::milliseconds(200);
  for (;;) {
    mutex_.lock();
    if (!running_) break;
    stopRequested_ = true;
    mutex_.unlock();
    Changed();
    if (signal_)
      signal_->WaitFor([this] { return !running_.load(); }, kSafetyNet);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stopRequested_ = false;
  completed_ = false;
  running_ = value;
  mutex_.unlock();
  Changed();
}

void StageControl::Recreate() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    stopRequested_ = false;
    completed_ = false;
  }
  Changed();
}

}  // namespace quarvix
