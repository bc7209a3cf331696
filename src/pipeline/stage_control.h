// One control block per pipeline stage: its running and stop-requested flags and the lock that
// guards changes to them. Other threads read the flags without the lock, so they are atomics.
#pragma once

#include <atomic>
#include <mutex>

namespace quarvix {

class JobSignal;

enum Stage : int {
  kStageTimeCodes = 0,
  kStageDecode,
  kStagePreview,
  kStageStamp,
  kStageEncode,
  kStageCount
};

class StageControl {
 public:
  // Where changes of the flags are announced (optional); StopAndWait waits on it.
  void SetSignal(JobSignal* signal) { signal_ = signal; }
  // Setting it clears the completed flag of an earlier run.
  void SetRunning(bool value);
  // Ends a run: `completed` when the stage did all its work, so that the next stage can tell
  // the end of the data from a stop or a failure that cut it short.
  void Finish(bool completed);
  // Asks a running stage to stop; does nothing when it is not running.
  void RequestStop();
  // Asks the stage to stop and waits until it is no longer running; then clears the stop request
  // and the completed flag and sets running to `value`. Returns at once for an idle stage.
  void StopAndWait(bool value);
  // Fresh flags for a stage whose thread was abandoned.
  void Recreate();

  bool IsRunning() const { return running_.load(); }
  bool StopRequested() const { return stopRequested_.load(); }
  // Whether the last run ended by Finish(true); meaningful once IsRunning() is false.
  bool Completed() const { return completed_.load(); }
  std::recursive_mutex& Lock() { return mutex_; }

 private:
  void Changed();

  std::recursive_mutex mutex_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> completed_{false};
  JobSignal* signal_ = nullptr;
};

// Sets a stage running for the life of a thread body and ends its run when the body returns:
// completed only when the body said so (Complete), so an early return is never taken for the
// end of the data.
class RunningStage {
 public:
  explicit RunningStage(StageControl& stage) : stage_(stage) { stage_.SetRunning(true); }
  ~RunningStage() { stage_.Finish(completed_); }
  RunningStage(const RunningStage&) = delete;
  RunningStage& operator=(const RunningStage&) = delete;

  void Complete(bool completed = true) { completed_ = completed; }

 private:
  StageControl& stage_;
  bool completed_ = false;
};

}  // namespace quarvix
