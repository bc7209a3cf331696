/*
 * Changes a stage's flags only under its recursive mutex. SetRunning and Finish bracket a run,
 * RequestStop and StopAndWait end one, and Recreate resets all three flags.
 */
#include "engine/stage_control.h"

#include <chrono>
#include <thread>

namespace quarvix {

void StageControl::SetRunning(bool value) {
  std::lock_guard lock(mutex_);
  if (value) completed_ = false;
  running_ = value;
}

void StageControl::Finish(bool completed) {
  std::lock_guard lock(mutex_);
  // Before the running flag drops: whoever sees the stage idle also sees how it ended.
  completed_ = completed;
  running_ = false;
}

void StageControl::RequestStop() {
  std::lock_guard lock(mutex_);
  if (running_) stopRequested_ = true;
}

void StageControl::StopAndWait(bool value) {
  for (;;) {
    mutex_.lock();
    // Breaks with the lock still held, so the new flags are set before any other locked change.
    // The sleep runs unlocked so that the stage can reach Finish.
    if (!running_) break;
    stopRequested_ = true;
    mutex_.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stopRequested_ = false;
  completed_ = false;
  running_ = value;
  mutex_.unlock();
}

void StageControl::Recreate() {
  std::lock_guard lock(mutex_);
  running_ = false;
  stopRequested_ = false;
  completed_ = false;
}

}  // namespace quarvix
