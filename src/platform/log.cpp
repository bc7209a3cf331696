/*
 * Maps log levels to and from their lowercase names and hands each entry to the sink, if there is
 * one.
 */
#include "platform/log.h"

namespace quarvix {

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "error";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kDebug:
      return "debug";
  }
  // Reached only by a value outside the enumerators.
  return "info";
}

std::optional<LogLevel> ParseLogLevel(std::string_view name) {
  // Matching is exact and case-sensitive: "Error" gives nullopt.
  for (LogLevel level : {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo, LogLevel::kDebug})
    if (LogLevelName(level) == name) return level;
  return std::nullopt;
}

void Log::Write(LogLevel level, std::string_view module, std::string line) const {
  // Without a sink the line is dropped.
  if (sink_) sink_(LogEntry{level, std::string(module), std::move(line)});
}

}  // namespace quarvix
