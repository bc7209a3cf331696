// The log lines of this program run. Jobs and the batch add lines from their own threads without
// waiting for the window; the log window takes the unread ones on the user-interface thread, and
// the log file is written from here, so it holds every line even while the window lags behind.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace quarvix {

class LogBook {
 public:
  // Adds one entry (a trailing line break of its line is dropped). True when it is the first
  // entry the window has not yet taken, so that one notification covers a burst of lines.
  bool Append(LogEntry entry);
  std::vector<LogEntry> TakeUnread();
  // Writes every entry as LogFileLine gives it, each followed by a line break, replacing the
  // file atomically.
  bool Write(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
  size_t taken_ = 0;
};

}  // namespace quarvix
