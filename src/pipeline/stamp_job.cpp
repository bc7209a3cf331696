/*
 * Routes a job's log lines, first failure, progress and abort request to its reporter. Everything
 * except the abort goes through the shared callback lock.
 */
#include "pipeline/stamp_job.h"

#include <mutex>

#include "pipeline/job_state.h"

namespace quarvix {

void LogLine(StampJob& job, LogLevel level, std::string_view module, const std::string& line) {
  if (!job.reporter) return;
  std::lock_guard lock(job.state->callbackLock);
  job.reporter->Line(LogEntry{level, std::string(module), line});
}

void ReportFailure(StampJob& job, StatusCode code, std::string_view module,
                   const std::string& line) {
  std::lock_guard lock(job.state->callbackLock);
  if (job.failure.ok()) {
    // Trailing CR and LF are stripped only from the kept reason, so "disk full\r\n" is stored as
    // "disk full"; the reporter still gets the line as given.
    std::string reason = line;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    job.failure = Status(code, std::move(reason));
  }
  // The failure is kept even when there is no reporter; only the line is skipped.
  if (job.reporter && !line.empty())
    job.reporter->Line(LogEntry{LogLevel::kError, std::string(module), line});
}

Status JobFailure(StampJob& job) {
  std::lock_guard lock(job.state->callbackLock);
  return job.failure;
}

void ReportProgress(StampJob& job, float percent) {
  if (!job.reporter) return;
  // When another thread holds the lock, this progress report is dropped rather than blocking the
  // caller.
  std::unique_lock lock(job.state->callbackLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  job.reporter->Progress(percent);
}

void RequestAbort(StampJob& job) {
  if (job.reporter) job.reporter->Abort();
}

}  // namespace quarvix
