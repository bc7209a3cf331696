// The encode tasks in flight: each holds the bitstream buffer the Media SDK writes one picture
// into and the sync point that tells when it is there. Pictures are collected oldest first, so
// they reach the writer in the order they were encoded.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "quicksync/mfx_bitstream.h"
#include "quicksync/mfx_session.h"

namespace quarvix {

struct EncodeTask {
  MfxBitstream bitstream;
  // Null while the task is idle.
  mfxSyncPoint sync = nullptr;
};

class EncTaskPool {
 public:
  // `size` tasks, each with a buffer of `bufferBytes`: MFX_ERR_UNDEFINED_BEHAVIOR when either is
  // 0, MFX_ERR_MEMORY_ALLOC when memory is short.
  mfxStatus Init(size_t size, uint32_t bufferBytes);
  void Close();

  // An idle task, or null when every task is in flight.
  EncodeTask* IdleTask();
  // Records that the Media SDK now works on `task` (its sync point is set).
  void Submitted(EncodeTask& task);
  // Waits for the oldest task in flight and hands its picture to `write`, then makes the task
  // idle. MFX_ERR_NOT_FOUND when nothing is in flight; the wait's status when it fails; the
  // status of `write` when that is not MFX_ERR_NONE.
  mfxStatus CompleteOldestTask(const MfxSession& session, std::chrono::milliseconds wait,
                               const std::function<bool()>& stopRequested,
                               const std::function<mfxStatus(mfxBitstream&)>& write);

  size_t InFlight() const { return inFlight_.size(); }

 private:
  std::vector<EncodeTask> tasks_;
  // Indexes of the tasks in flight, oldest first.
  std::deque<size_t> inFlight_;
};

}  // namespace quarvix
