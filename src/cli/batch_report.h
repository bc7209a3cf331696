// What `quarvix-cli stamp` shows of a batch: the log lines and messages on stderr (and in the
// --log file), the progress on stderr, and with --json one object per finished file on stdout.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/batch_run.h"

namespace quarvix {
struct JobState;
}

namespace quarvix::cli {

class LogFile;

class BatchReport : public BatchCallbacks {
 public:
  // `files` are the batch's inputs, `frameStep` the speed-up's (1 without); `log` may be null.
  BatchReport(const JobState& state, std::vector<std::filesystem::path> files, int frameStep,
              bool json, LogFile* log);

  void SelectEntry(int index) override;
  void AppendLog(const std::string& line) override;
  // On a terminal one live line, redrawn; elsewhere (a file, a pipe) one line per file and
  // tenth: "clip.mp4: 30 %".
  void Progress(float percent) override;
  void Message(const std::string& text, const std::string& caption, MessageIcon) override;
  void RunStateChanged(RunState) override {}
  void FileFinished(const FileOutcome& outcome) override;

  // Why a --json object could not be written to stdout; empty when all were.
  const std::string& JsonError() const { return jsonError_; }

 private:
  // One line on stderr and in the log file, after the live progress line is cleared.
  void Print(const std::string& line);
  void PrintProgressTenth(int tenth);
  void ClearProgress();

  const JobState& state_;
  const std::vector<std::filesystem::path> files_;
  const int step_;
  const bool json_;
  LogFile* const log_;
  const bool interactive_;
  std::mutex mutex_;
  int current_ = 0;
  std::chrono::steady_clock::time_point fileStart_ = std::chrono::steady_clock::now();
  bool progressShown_ = false;
  int tenthShown_ = 0;
  std::string lastLine_;
  std::string jsonError_;
};

}  // namespace quarvix::cli
