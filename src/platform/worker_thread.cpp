/*
 * Wraps std::thread with a shared state block that records when the body finished and what it
 * returned, so callers can poll it or wait with a timeout. The thread holds its own reference to
 * that block, so a detached thread still writes into live memory.
 */
#include "platform/worker_thread.h"

#include <system_error>

namespace quarvix {

WorkerThread::~WorkerThread() {
  Release();
}

bool WorkerThread::Start(std::function<uint32_t()> body, std::function<void()> ended) {
  if (state_) return false;
  startFailure_.clear();
  // state_ is set only after the thread exists, so a failed start leaves Started() false and Start
  // can be called again.
  auto state = std::make_shared<State>();
  try {
    thread_ = std::thread([state, body = std::move(body), ended = std::move(ended)] {
      // exitCode is stored before ended is set, so ExitCode is valid once Ended() is true. ended
      // is set under the mutex so that a Join checking its predicate cannot miss the notify.
      state->exitCode = body();
      {
        std::lock_guard lock(state->mutex);
        state->ended = true;
      }
      state->endedChanged.notify_all();
      if (ended) ended();
    });
  } catch (const std::system_error& error) {
    startFailure_ = error.code().message();
    return false;
  }
  state_ = std::move(state);
  return true;
}

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
  if (!state_) return true;
  {
    std::unique_lock lock(state_->mutex);
    const auto ended = [this] { return state_->ended.load(); };
    // milliseconds::max() selects the untimed wait; any other value waits at most that long.
    if (timeout == std::chrono::milliseconds::max())
      state_->endedChanged.wait(lock, ended);
    else if (!state_->endedChanged.wait_for(lock, timeout, ended))
      return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void WorkerThread::Abandon() {
  // After detaching, thread_ is no longer joinable, so Release and the destructor return at once.
  // state_ is kept, so Ended and ExitCode still report the thread if it finishes.
  if (thread_.joinable()) thread_.detach();
}

void WorkerThread::Release() {
  // Blocks until the body returns. Resetting state_ afterwards is what lets Start succeed again.
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

}  // namespace quarvix
