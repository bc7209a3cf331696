#include "pipeline/stamp_job.h"

#include <mutex>

#include "pipeline/job_state.h"

namespace quarvix {

void LogLine(StampJob& job, const char* text) {
  if (!job.callback) return;
  std::lock_guard lock(job.state->callbackLock);
  job.callback(kStatusLog, job.logTarget, text, 0.0f);
}

void ReportProgress(StampJob& job, float percent) {
  if (!job.callback) return;
  std::unique_lock lock(job.state->callbackLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  job.callback(kStatusProgress, job.progressTarget, job.percentTarget, percent);
}

void RequestAbort(StampJob& job) {
  // The log target comes along so that the receiver knows whose stages to stop.
  if (job.callback) job.callback(kStatusAbort, job.logTarget, nullptr, 0.0f);
}

}  // namespace quarvix
