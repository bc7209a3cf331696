// What `quarvix-cli stamp` shows of a batch: the log lines and messages on stderr (and in the
// --log file), the progress on stderr, and with --json one object per finished file on stdout.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/batch_run.h"
#include "platform/log.h"
#include "platform/status.h"

namespace quarvix {
struct JobState;
}

namespace quarvix::cli {

class LogFile;

// How much of the log `stamp` shows: --quiet errors only (and the messages that end the run),
// the default errors, warnings and notes, --verbose the debug lines as well.
enum class Verbosity { kQuiet, kNormal, kVerbose };

// The exit code for a run that ended with `code`: 0 ok, 128 + the signal that stopped it
// (Ctrl-C: 130), 1 for every failure.
int ExitCodeFor(StatusCode code, int stopSignal);

// One finished file as a --json line (without its line break).
std::string OutcomeJson(const FileOutcome& outcome);

class BatchReport : public BatchCallbacks {
 public:
  // `files` are the batch's inputs, `frameStep` the speed-up's (1 without); `log` may be null.
  BatchReport(const JobState& state, std::vector<std::filesystem::path> files, int frameStep,
              bool json, LogFile* log, Verbosity verbosity = Verbosity::kNormal);

  void SelectEntry(int index) override;
  void AppendLog(const LogEntry& entry) override;
  void AppendLog(LogLevel level, const std::string& line) {
    AppendLog(LogEntry{level, "cli", line});
  }
  // On a terminal one live line, redrawn; elsewhere (a file, a pipe) one line per file and
  // tenth: "clip.mp4: 30 %".
  void Progress(float percent) override;
  void Message(const std::string& text, const std::string& caption, MessageIcon) override;
  void RunStateChanged(RunState) override {}
  void FileFinished(const FileOutcome& outcome) override;

  // Why a --json object could not be written to stdout; empty when all were.
  const std::string& JsonError() const { return jsonError_; }
  // The first failure among the finished files (ok when none failed).
  Status FirstFailure();

 private:
  // The entry's line on stderr (when `shown`, after the live progress line is cleared) and in
  // the log file with its level.
  void Print(const LogEntry& entry, bool shown = true);
  void PrintProgressTenth(int tenth);
  void ClearProgress();

  const JobState& state_;
  const std::vector<std::filesystem::path> files_;
  const int step_;
  const bool json_;
  LogFile* const log_;
  const Verbosity verbosity_;
  const bool interactive_;
  std::mutex mutex_;
  int current_ = 0;
  std::chrono::steady_clock::time_point fileStart_ = std::chrono::steady_clock::now();
  bool progressShown_ = false;
  int tenthShown_ = 0;
  std::string lastLine_;
  std::string jsonError_;
  Status firstFailure_;
};

}  // namespace quarvix::cli
