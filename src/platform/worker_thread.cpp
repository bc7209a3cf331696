#include "platform/worker_thread.h"

#include <system_error>

namespace quarvix {

WorkerThread::~WorkerThread() {
  Release();
}

bool WorkerThread::Start(std::function<uint32_t()> body) {
  if (state_) return false;
  auto state = std::make_shared<State>();
  try {
    thread_ = std::thread([state, body = std::move(body)] {
      state->exitCode = body();
      state->ended = true;
    });
  } catch (const std::system_error&) {
    return false;
  }
  state_ = std::move(state);
  return true;
}

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
  if (!state_) return true;
  const auto deadline = timeout == std::chrono::milliseconds::max()
                            ? std::chrono::steady_clock::time_point::max()
                            : std::chrono::steady_clock::now() + timeout;
  while (!state_->ended) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void WorkerThread::Abandon() {
  if (thread_.joinable()) thread_.detach();
}

void WorkerThread::Release() {
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

}  // namespace quarvix
