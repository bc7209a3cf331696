/*
 * Keeps a fixed set of encode tasks, each with its own output buffer. A caller takes one with a
 * null sync point from IdleTask, sets the sync point on submitting a picture and calls Submitted,
 * which queues the task's index; CompleteOldestTask waits on the queue's front, hands its bytes to
 * the writer and makes the task idle again.
 */
#include "quicksync/enc_task_pool.h"

namespace quarvix {

mfxStatus EncTaskPool::Init(size_t size, uint32_t bufferBytes) {
  Close();
  if (size == 0 || bufferBytes == 0) return MFX_ERR_UNDEFINED_BEHAVIOR;
  tasks_ = std::vector<EncodeTask>(size);
  for (EncodeTask& task : tasks_) {
    if (const mfxStatus status = task.bitstream.Allocate(bufferBytes); status != MFX_ERR_NONE) {
      Close();
      return status;
    }
  }
  return MFX_ERR_NONE;
}

void EncTaskPool::Close() {
  tasks_.clear();
  inFlight_.clear();
}

EncodeTask* EncTaskPool::IdleTask() {
  for (EncodeTask& task : tasks_)
    if (!task.sync) return &task;
  return nullptr;
}

void EncTaskPool::Submitted(EncodeTask& task) {
  inFlight_.push_back(static_cast<size_t>(&task - tasks_.data()));
}

mfxStatus EncTaskPool::CompleteOldestTask(const MfxSession& session, std::chrono::milliseconds wait,
                                          const std::function<bool()>& stopRequested,
                                          const std::function<mfxStatus(mfxBitstream&)>& write) {
  if (inFlight_.empty()) return MFX_ERR_NOT_FOUND;
  EncodeTask& task = tasks_[inFlight_.front()];
  const mfxStatus synced = session.Sync(task.sync, wait, stopRequested);
  // A failed wait leaves the task at the front, still in flight.
  if (synced != MFX_ERR_NONE) return synced;
  const mfxStatus written = write(task.bitstream.get());
  task.bitstream.Clear();
  task.sync = nullptr;
  inFlight_.pop_front();
  return written;
}

}  // namespace quarvix
