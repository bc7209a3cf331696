// The one way every layer writes to the log: a line with its level and the module it comes from.
// The line is what the user reads, whole (a module's lines usually begin with its name, as in
// "media: encoded at 6 Mb/s"); the level and module let each reader choose (the window's log,
// the command line's stderr, --log and --json).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarvix {

enum class LogLevel : int { kError = 0, kWarning = 1, kInfo = 2, kDebug = 3 };

struct LogEntry {
  LogLevel level = LogLevel::kInfo;
  std::string module;  // "engine", "media", "time", "hardware", "ffmpeg", ...
  std::string line;
};

// "error", "warning", "info", "debug".
std::string_view LogLevelName(LogLevel level);
std::optional<LogLevel> ParseLogLevel(std::string_view name);

// Where a layer's lines go. Copies share the sink; a default Log writes nowhere.
class Log {
 public:
  using Sink = std::function<void(const LogEntry&)>;

  Log() = default;
  explicit Log(Sink sink) : sink_(std::move(sink)) {}

  void Write(LogLevel level, std::string_view module, std::string line) const;
  void Error(std::string_view module, std::string line) const {
    Write(LogLevel::kError, module, std::move(line));
  }
  void Warning(std::string_view module, std::string line) const {
    Write(LogLevel::kWarning, module, std::move(line));
  }
  void Info(std::string_view module, std::string line) const {
    Write(LogLevel::kInfo, module, std::move(line));
  }
  void Debug(std::string_view module, std::string line) const {
    Write(LogLevel::kDebug, module, std::move(line));
  }

  explicit operator bool() const { return static_cast<bool>(sink_); }

 private:
  Sink sink_;
};

}  // namespace quarvix
