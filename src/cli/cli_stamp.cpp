#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/stamp_options.h"
#include "engine/batch_run.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "stamp/format_tables.h"

namespace quarvix::cli {
namespace {

// 128 + the signal that stopped the run, as shells report a program a signal ended.
constexpr int kExitSignalBase = 128;

std::string Usage() {
  return std::string(
             "Usage: quarvix-cli stamp [options] -o DIR FILE...\n"
             "\n"
             "Burns the recorded date and time into every frame of each MP4/MOV file and writes\n"
             "the result as DIR/<name>.mp4 (H.264 + AAC). The inputs are never changed, and no\n"
             "file in DIR is ever replaced: a name that is taken gets -1, -2, ...\n"
             "Ctrl-C (or SIGTERM, SIGHUP) stops the run: the current file is abandoned and its\n"
             "unfinished output removed, and no further file starts. A second Ctrl-C ends the\n"
             "program at once.\n"
             "\n"
             "  -o, --output DIR       output folder (must exist)\n") +
         kStampOptionsHelp;
}

// Ctrl-C, SIGTERM and SIGHUP ask for the Stop command; a second one ends the program the usual
// way.
std::atomic<int> interruptSignal{0};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
  interruptSignal = signal;
  ::signal(signal, SIG_DFL);
}

// Prints what the batch reports: log lines on stdout, a live progress line on a terminal.
class TerminalCallbacks : public BatchCallbacks {
 public:
  explicit TerminalCallbacks(const JobState& state) : state_(state) {}

  void SelectEntry(int) override {
    std::lock_guard lock(mutex_);
    fileStart_ = std::chrono::steady_clock::now();
  }

  void AppendLog(const std::string& line) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    lastLine_ = text;
  }

  void Progress(float percent) override {
    if (!interactive_) return;
    std::lock_guard lock(mutex_);
    // The frame count is published before encoding starts and does not change afterwards.
    const double frames = double(state_.mp4.FrameCount()) / step_;
    const double done = frames * percent / 100.0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    const int eta = fps > 0 ? static_cast<int>((frames - done) / fps + 0.5) : 0;
    std::fprintf(stderr, "\r%5.1f%%  frame %.0f/%.0f  %.1f fps  ETA %d:%02d   ", percent, done,
                 frames, fps, eta / 60, eta % 60);
    std::fflush(stderr);
    progressShown_ = true;
  }

  void Message(const std::string& text, const std::string& caption, MessageIcon) override {
    std::lock_guard lock(mutex_);
    ClearProgress();
    // Warnings that the log already holds are not printed twice.
    if (text == lastLine_) return;
    std::FILE* out = caption == "Error" ? stderr : stdout;
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
  }

  void RunStateChanged(RunState) override {}

  void SetFrameStep(int step) { step_ = step > 0 ? step : 1; }

 private:
  void ClearProgress() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", stderr);
    progressShown_ = false;
  }

  const JobState& state_;
  const bool interactive_ = ::isatty(STDERR_FILENO) == 1;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point fileStart_ = std::chrono::steady_clock::now();
  bool progressShown_ = false;
  int step_ = 1;
  std::string lastLine_;
};

// The command line never switches the computer off.
class NoPowerOff : public PowerOff {
 public:
  bool Request() override { return false; }
};

}  // namespace

int RunStamp(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  const std::vector<std::string>& args = split.options;
  AppSettings settings;
  ResetSettings(settings);
  settings.interfaceIdle = 1;
  BatchRequest request;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, error;
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage().c_str(), stdout);
      return kExitOk;
    }
    if (MatchOption(args, i, "-o", value, error) ||
        MatchOption(args, i, "--output", value, error)) {
      if (!error.empty()) return UsageError("stamp", error, Usage());
      request.outputFolder = value;
    } else if (ParseStampOption(args, i, settings, error)) {
      if (!error.empty()) return UsageError("stamp", error, Usage());
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("stamp", "unknown option '" + arg + "'", Usage());
    } else {
      request.files.emplace_back(arg);
    }
  }
  request.files.insert(request.files.end(), split.files.begin(), split.files.end());
  std::string error;
  if (!CheckStampOptions(settings, error)) return UsageError("stamp", error, Usage());
  if (request.outputFolder.empty()) return UsageError("stamp", "missing -o DIR", Usage());
  if (request.files.empty()) return UsageError("stamp", "missing FILE", Usage());

  JobState state;
  if (!state.pool.Allocate()) {
    std::fputs("quarvix-cli stamp: not enough memory for the frame buffers\n", stderr);
    return kExitFailure;
  }
  const FormatTables formats = FormatTables::Defaults();
  TerminalCallbacks callbacks(state);
  callbacks.SetFrameStep(settings.speedUp ? settings.speedUpFactor : 1);
  NoPowerOff powerOff;
  BatchRun run(state, settings, formats, callbacks, powerOff);

  interruptSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous[std::size(kStopSignals)]{};
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &action, &previous[i]);
  const auto restore = [&previous] {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &previous[i], nullptr);
  };

  if (!run.Stamp(request)) {
    restore();
    return kExitUsage;
  }
  int interrupted = 0;
  while (run.State() != kRunIdle) {
    if (interruptSignal != 0 && interrupted == 0) {
      interrupted = interruptSignal;
      run.Stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.Wait();
  restore();
  if (interrupted != 0) return kExitSignalBase + interrupted;
  return run.StampedCount() == run.FileCount() ? kExitOk : kExitFailure;
}

}  // namespace quarvix::cli
