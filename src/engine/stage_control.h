// One control block per pipeline stage: its running and stop-requested flags and the lock that
// guards changes to them. Other threads read the flags without the lock, so they are atomics.
#pragma once

#include <atomic>
#include <mutex>

namespace quarvix {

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
  // Setting it clears the completed flag of an earlier run.
  void SetRunning(bool value);
  // Ends a run: `completed` when the stage did all its work, so that the next stage can tell
  // the end of the data from a stop or a failure that cut it short.
  void Finish(bool completed);
  // Asks a running stage to stop; does nothing when it is not running.
  void RequestStop();
  // Asks the stage to stop and polls every 200 ms until it is no longer running; then clears
  // the stop request and the completed flag and sets running to `value`. Returns at once for an
  // idle stage.
  void StopAndWait(bool value);
  // Fresh flags for a stage whose thread was abandoned.
  void Recreate();

  bool IsRunning() const { return running_.load(); }
  bool StopRequested() const { return stopRequested_.load(); }
  // Whether the last run ended by Finish(true); meaningful once IsRunning() is false.
  bool Completed() const { return completed_.load(); }
  std::recursive_mutex& Lock() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> completed_{false};
};

}  // namespace quarvix
