// A thread that records when it has ended and with which exit code, so a controller can poll
// it the way it would poll an operating-system thread handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quarvix {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `body`; false when a thread is already held or cannot be created. `ended` is called
  // on the thread once its end is recorded, so a controller can wait for it instead of polling.
  bool Start(std::function<uint32_t()> body, std::function<void()> ended = {});
  // Why the last Start could not create its thread, in the system's words; empty otherwise.
  const std::string& StartFailure() const { return startFailure_; }
  bool Started() const { return state_ != nullptr; }
  bool Ended() const { return state_ && state_->ended.load(); }
  // Valid once Ended().
  uint32_t ExitCode() const { return state_ ? state_->exitCode.load() : 0; }
  // Waits for the end; false when it did not come within `timeout` (the thread keeps running).
  bool Join(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
  // Gives up a thread that does not end: it runs on detached and its result is ignored.
  void Abandon();
  // Joins (without limit) and forgets the thread, so the object can start another.
  void Release();

 private:
  struct State {
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> exitCode{0};
    std::mutex mutex;
    std::condition_variable endedChanged;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::string startFailure_;
};

}  // namespace quarvix
