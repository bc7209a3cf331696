/*
 * Holds every log entry of the run under one mutex. Append adds at the end, and TakeUnread returns
 * the entries past taken_ and moves that mark to the end. Write builds the whole text under the
 * lock and writes it after the lock is released.
 */
#include "app/log_book.h"

#include "platform/atomic_write.h"
#include "platform/log_file_line.h"

namespace quarvix {

bool LogBook::Append(LogEntry entry) {
  std::string& line = entry.line;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  // With taken_ at 3, the fourth entry returns true, and a fifth added before TakeUnread returns
  // false.
  return entries_.size() == taken_ + 1;
}

std::vector<LogEntry> LogBook::TakeUnread() {
  std::lock_guard lock(mutex_);
  std::vector<LogEntry> unread(entries_.begin() + static_cast<std::ptrdiff_t>(taken_),
                               entries_.end());
  taken_ = entries_.size();
  return unread;
}

bool LogBook::Write(const std::filesystem::path& path, std::string* error) const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    for (const LogEntry& entry : entries_) text += LogFileLine(entry) + '\n';
  }
  return WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                             error);
}

}  // namespace quarvix
