/*
 * Formats an entry as its level name, a colon, a space and its text.
 */
#include "platform/log_file_line.h"

#include <string_view>

namespace quarvix {

std::string LogFileLine(const LogEntry& entry) {
  std::string_view line = entry.line;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::string text(LogLevelName(entry.level));
  text += ": ";
  text += line;
  return text;
}

}  // namespace quarvix
