/*
 * Turns batch reports into terminal output for the stamp command. Log lines and messages go to
 * stderr, filtered by verbosity, and also to the --log file. Progress is either a live line that
 * is redrawn in place or one line per tenth. Each finished file can be written to stdout as a JSON
 * object. A single mutex covers the output and the shared state: the current file, the tenth
 * already shown, the last line shown, the first failure and the JSON error. SelectEntry resets the
 * timing and the tenths for each file.
 */
#include "cli/batch_report.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/json_text.h"
#include "cli/log_file.h"
#include "pipeline/job_state.h"
#include "platform/log_file_line.h"

namespace quarvix::cli {
namespace {

// The outcome flags are checked in this order, and the first one set decides. An outcome with none
// of them set counts as failed.
const char* StatusOf(const FileOutcome& outcome) {
  if (outcome.stamped) return "stamped";
  if (outcome.skipped) return "skipped";
  if (outcome.interrupted) return "interrupted";
  return "failed";
}

std::string JsonStringOrNull(const std::string& text) {
  // An empty text becomes JSON null rather than an empty string.
  return text.empty() ? "null" : JsonString(text);
}

// The most detailed level each verbosity shows on stderr; the --log file never holds less than
// the default's.
LogLevel ShownUpTo(Verbosity verbosity) {
  switch (verbosity) {
    case Verbosity::kQuiet:
      return LogLevel::kError;
    case Verbosity::kNormal:
      return LogLevel::kInfo;
    case Verbosity::kVerbose:
      return LogLevel::kDebug;
  }
  // Reached only for a value outside the enum. The default verbosity's level is used.
  return LogLevel::kInfo;
}

}  // namespace

int ExitCodeFor(StatusCode code, int stopSignal) {
  if (code == StatusCode::kOk) return 0;
  // Example: a run stopped by signal 15 gives 143. A stop with no signal number is counted as
  // SIGINT, which gives 130.
  if (code == StatusCode::kStopped) return 128 + (stopSignal > 0 ? stopSignal : SIGINT);
  return 1;
}

std::string OutcomeJson(const FileOutcome& outcome) {
  // The code field is null for a successful outcome and holds the status code's name otherwise.
  const std::string code =
      outcome.status.ok() ? "null" : JsonString(std::string(StatusCodeName(outcome.status.code)));
  return "{\"input\": " + JsonString(outcome.input.string()) +
         ", \"output\": " + JsonStringOrNull(outcome.output.string()) + ", \"status\": \"" +
         StatusOf(outcome) + "\", \"code\": " + code +
         ", \"frames read\": " + std::to_string(outcome.framesRead) +
         ", \"frames expected\": " + std::to_string(outcome.framesExpected) +
         ", \"reason\": " + JsonStringOrNull(outcome.status.message) + "}";
}

// A frame step of zero or less is treated as 1, so the frame count in Progress is never divided by
// zero.
BatchReport::BatchReport(const JobState& state, std::vector<std::filesystem::path> files,
                         int frameStep, bool json, LogFile* log, Verbosity verbosity)
    : state_(state),
      files_(std::move(files)),
      step_(frameStep > 0 ? frameStep : 1),
      json_(json),
      log_(log),
      verbosity_(verbosity),
      interactive_(::isatty(STDERR_FILENO) == 1) {}

Status BatchReport::FirstFailure() {
  std::lock_guard lock(mutex_);
  return firstFailure_;
}

void BatchReport::SelectEntry(int index) {
  std::lock_guard lock(mutex_);
  current_ = index;
  fileStart_ = std::chrono::steady_clock::now();
  tenthShown_ = 0;
}

void BatchReport::AppendLog(const LogEntry& entry) {
  // Lower levels are the more severe ones. The file's threshold is at least Info, so quiet mode
  // still logs warnings and notes to the file, and in verbose mode the file also gets debug lines.
  // Example: quiet mode with a Warning writes to the file only, while normal mode with a Debug
  // line returns before taking the lock.
  const bool shown = entry.level <= ShownUpTo(verbosity_);
  const bool logged = entry.level <= std::max(ShownUpTo(verbosity_), LogLevel::kInfo);
  if (!shown && !logged) return;
  std::lock_guard lock(mutex_);
  LogEntry trimmed = entry;
  std::string& text = trimmed.line;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  Print(trimmed, shown);
  // This is the text that Message compares against to drop repeats.
  if (shown) lastLine_ = text;
}

void BatchReport::Progress(float percent) {
  if (verbosity_ == Verbosity::kQuiet) return;
  std::lock_guard lock(mutex_);
  if (!interactive_) {
    // The percentage is rounded to tenths of a percent and then divided to whole tenths. Example:
    // 29.96 becomes 300 and so 3, while 29.94 becomes 299 and so 2. A tenth is printed only when
    // it is higher than the last one shown.
    const int tenth = static_cast<int>(std::lround(percent * 10)) / 100;
    if (tenth > tenthShown_) PrintProgressTenth(tenth);
    return;
  }
  // The frame count is published before encoding starts and does not change afterwards.
  const double frames = double(state_.mp4.FrameCount()) / step_;
  const double done = frames * percent / 100.0;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
  const double fps = seconds > 0 ? done / seconds : 0;
  // Example: 1000 frames at 25 % after 10 s gives 250 frames done, 25 fps and an ETA of 30 s,
  // shown as 0:30. While no time has passed, fps and ETA stay 0.
  const int eta = fps > 0 ? static_cast<int>((frames - done) / fps + 0.5) : 0;
  // The trailing spaces cover what is left of a longer earlier line, because the line is only
  // redrawn after the carriage return.
  std::fprintf(stderr, "\r%5.1f%%  frame %.0f/%.0f  %.1f fps  ETA %d:%02d   ", percent, done,
               frames, fps, eta / 60, eta % 60);
  std::fflush(stderr);
  progressShown_ = true;
}

void BatchReport::Message(const std::string& text, const std::string&, MessageIcon icon) {
  std::lock_guard lock(mutex_);
  // Warnings that the log already holds are not printed twice.
  if (text == lastLine_) return;
  // The caption is ignored. The icon decides the level, and any icon that is not an error or a
  // warning is logged as Info.
  const LogLevel level = icon == MessageIcon::kError     ? LogLevel::kError
                         : icon == MessageIcon::kWarning ? LogLevel::kWarning
                                                         : LogLevel::kInfo;
  Print(LogEntry{level, "engine", text});
}

void BatchReport::FileFinished(const FileOutcome& outcome) {
  std::lock_guard lock(mutex_);
  // Progress reports give way when the engine is busy, so the last tenth may not have come.
  if (!outcome.status.ok() && firstFailure_.ok()) firstFailure_ = outcome.status;
  if (!interactive_ && outcome.stamped && tenthShown_ < 10 && verbosity_ != Verbosity::kQuiet)
    PrintProgressTenth(10);
  if (!json_) return;
  std::printf("%s\n", OutcomeJson(outcome).c_str());
  // A failed write is recorded once, with errno's text, and later failures keep the first reason.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && jsonError_.empty())
    jsonError_ = std::strerror(errno);
}

void BatchReport::Print(const LogEntry& entry, bool shown) {
  if (shown) {
    // The live progress line is erased first, so that the log line does not run into it.
    ClearProgress();
    std::fprintf(stderr, "%s\n", entry.line.c_str());
    std::fflush(stderr);
  }
  std::string error;
  // Writing to the log file is tried for every entry. Each failure is reported on stderr.
  if (log_ && log_->IsOpen() && !log_->Append(LogFileLine(entry), error))
    std::fprintf(stderr, "quarvix-cli stamp: --log: %s\n", error.c_str());
}

void BatchReport::PrintProgressTenth(int tenth) {
  const std::string name =
      current_ < static_cast<int>(files_.size()) ? files_[current_].string() : std::string();
  std::fprintf(stderr, "%s: %d %%\n", name.c_str(), tenth * 10);
  std::fflush(stderr);
  tenthShown_ = tenth;
}

void BatchReport::ClearProgress() {
  if (!progressShown_) return;
  // The carriage return and the erase-line sequence clear the live line, and only when one was
  // drawn.
  std::fputs("\r\033[K", stderr);
  progressShown_ = false;
}

}  // namespace quarvix::cli
