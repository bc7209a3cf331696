// A job's reporter in a test: keeps every line, the progress and the aborts; an abort may run
// an action (a batch stops the job's stages there).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/job_reporter.h"

namespace quarvix::test {

class JobRecorder : public JobReporter {
 public:
  void Line(const LogEntry& entry) override {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  void Progress(float percent) override {
    std::lock_guard lock(mutex_);
    progress_.push_back(percent);
  }
  void Abort() override {
    ++aborts_;
    if (onAbort) onAbort();
  }

  std::vector<LogEntry> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const LogEntry& entry : entries_) lines.push_back(entry.line);
    return lines;
  }
  std::vector<float> Progresses() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  int Aborts() const { return aborts_.load(); }

  std::function<void()> onAbort;

 private:
  std::mutex mutex_;
  std::vector<LogEntry> entries_;
  std::vector<float> progress_;
  std::atomic<int> aborts_{0};
};

}  // namespace quarvix::test
