#include "app/log_book.h"

#include "platform/atomic_write.h"

namespace quarvix {

bool LogBook::Append(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  return lines_.size() == taken_ + 1;
}

std::vector<std::string> LogBook::TakeUnread() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> unread(lines_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                  lines_.end());
  taken_ = lines_.size();
  return unread;
}

std::vector<std::string> LogBook::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogBook::Write(const std::filesystem::path& path, std::string* error) const {
  std::string text;
  for (const std::string& line : Lines()) text += line + '\n';
  return WriteFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                             error);
}

}  // namespace quarvix
