/*
 * Runs the stamp command. It gathers a BatchRequest and a StampSetup from the arguments, prepares
 * the batch, starts a BatchRun and polls it until it is idle, turning stop signals into one Stop
 * request. BatchReport receives the log lines, warnings and optional JSON, and also writes to the
 * --log file when one is open. PrepareBatch must come before StartBatch, and its refusal or
 * problem lines are reported before any file starts. The exit code comes from, in order: the
 * stopping signal, a failed JSON write, or the first failure the report recorded.
 */
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>

#include "cli/accel_choice.h"
#include "cli/batch_report.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/log_file.h"
#include "cli/stamp_options.h"
#include "engine/batch_run.h"
#include "engine/run_plan.h"
#include "platform/power_off.h"
#include "session/batch_start.h"
#include "session/job_objects.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"

namespace quarvix::cli {
namespace {

std::string Usage() {
  return std::string(
             "Usage: quarvix-cli stamp [options] -o DIR FILE...\n"
             "\n"
             "Burns the recorded date and time into every frame of each MP4/MOV file and writes\n"
             "the result as DIR/<name>.mp4 (H.264 + AAC). The inputs are never changed, and no\n"
             "file in DIR is ever replaced: a name that is taken gets -1, -2, ...\n"
             "A file whose output DIR already holds, made from the same source with the same\n"
             "settings, is skipped and counts as done, so a stopped run goes on where it ended.\n"
             "Ctrl-C (or SIGTERM, SIGHUP) stops the run: the current file is abandoned and its\n"
             "unfinished output removed, and no further file starts. A second Ctrl-C ends the\n"
             "program at once.\n"
             "\n"
             "The log, warnings, errors and progress go to stderr; --json goes to stdout.\n"
             "Exit status: 0 every file stamped, 1 some failed, 2 usage error, 128 + N after\n"
             "signal N (130 after Ctrl-C).\n"
             "\n"
             "Output:\n"
             "  -o, --output DIR       output folder (must exist); --project can name it\n"
             "  --json                 one JSON object per finished file on stdout, with\n"
             "                         \"input\", \"output\" (null when none was kept),\n"
             "                         \"status\" (\"stamped\", \"failed\", \"skipped\" or\n"
             "                         \"interrupted\"), \"code\" (why it was not stamped:\n"
             "                         \"unusable input\", \"damaged input\", \"no space\",\n"
             "                         \"cannot write\", \"codec failure\", \"device failure\"\n"
             "                         or \"stopped\"; null when stamped), \"frames read\",\n"
             "                         \"frames expected\" and \"reason\" (null when stamped)\n"
             "  --log FILE             append the log to FILE as well (created when missing;\n"
             "                         a symbolic link, a file to be stamped, and anything\n"
             "                         but a regular file or a terminal are refused); it holds\n"
             "                         every line but the debug ones, even with --quiet\n"
             "  --verbose              show debug lines as well (in the --log file too)\n"
             "  --quiet                show only errors and the run's closing message on\n"
             "                         stderr, and no progress\n"
             "  --again                stamp also the files already stamped into DIR with these\n"
             "                         settings (their new outputs get -1, -2, ...)\n") +
         kBatchOptionsHelp + "\nStamp look (the same for preview):\n" + LookOptionsHelp() +
         "\n"
         "  -h, --help             this help\n"
         "  --version              the versions of quarvix-cli and its libraries\n";
}

// Ctrl-C, SIGTERM and SIGHUP ask for the Stop command; a second one ends the program the usual
// way.
std::atomic<int> interruptSignal{0};
// The signals that request a stop; the same list installs the handlers and later restores the
// previous ones.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only stores the signal number in an atomic and restores the default action, so a second signal
// of the same kind ends the process the default way. The actual stop happens in the polling loop.
void OnInterrupt(int signal) {
  interruptSignal = signal;
  ::signal(signal, SIG_DFL);
}

// The command line never switches the computer off.
class NoPowerOff : public PowerOff {
 public:
  // Refuses every request, so a run started here never switches the computer off.
  bool Request() override { return false; }
};

}  // namespace

// Reads options in order, then checks the setup, the output folder and the inputs, and opens the
// log before any work starts. Every usage problem returns kExitUsage before a JobState is
// allocated.
int RunStamp(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  const std::vector<std::string>& args = split.options;
  StampSetup setup = DefaultStampSetup();
  BatchRequest request;
  bool json = false;
  bool again = false;
  std::string logPath;
  Verbosity verbosity = Verbosity::kNormal;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, error;
    if (int exitCode = 0; CommonOption("stamp", arg, Usage(), exitCode)) return exitCode;
    if (MatchOption(args, i, "-o", value, error) ||
        MatchOption(args, i, "--output", value, error)) {
      if (!error.empty()) return UsageError("stamp", error);
      setup.outputFolder = value;
    } else if (MatchOption(args, i, "--project", value, error)) {
      if (!error.empty()) return UsageError("stamp", error);
      if (!LoadProject(value, setup, error)) return SetupError("stamp", error);
    } else if (MatchOption(args, i, "--log", value, error)) {
      if (!error.empty()) return UsageError("stamp", error);
      logPath = value;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--again") {
      again = true;
    } else if (arg == "--verbose" || arg == "--quiet") {
      // Repeating the same flag is accepted; only mixing the two is refused.
      const Verbosity chosen = arg == "--verbose" ? Verbosity::kVerbose : Verbosity::kQuiet;
      if (verbosity != Verbosity::kNormal && verbosity != chosen)
        return UsageError("stamp", "--verbose and --quiet exclude each other");
      verbosity = chosen;
    } else if (ParseLookOption(args, i, setup, error) || ParseBatchOption(args, i, setup, error)) {
      if (!error.empty()) return UsageError("stamp", error);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("stamp", "unknown option '" + arg + "'");
    } else {
      request.files.emplace_back(arg);
    }
  }
  request.files.insert(request.files.end(), split.files.begin(), split.files.end());
  std::string error;
  if (!FinishStampSetup(setup, error)) return UsageError("stamp", error);
  if (setup.outputFolder.empty()) return UsageError("stamp", "missing -o DIR");
  if (request.files.empty()) return UsageError("stamp", "missing FILE");
  request.outputFolder = setup.outputFolder;
  // Without --again, files already stamped into the folder with these settings are skipped.
  request.skipStamped = !again;
  LogFile log;
  // Open is given the input files too, which the --log help says cannot serve as the log.
  if (!logPath.empty() && !log.Open(logPath, request.files, error))
    return SetupError("stamp", "--log: " + error);

  const std::unique_ptr<JobState> jobState = NewJobState();
  if (!jobState) {
    std::fputs("quarvix-cli stamp: not enough memory for the frame buffers\n", stderr);
    return kExitFailure;
  }
  JobState& state = *jobState;
  AppSettings& settings = setup.settings;
  // The report gets a speed-up factor of 1 when speed-up is off.
  BatchReport report(state, request.files, settings.speedUp ? settings.speedUpFactor : 1, json,
                     &log, verbosity);
  // ChooseAccel settles the back end and its lines go to the log; only after that is the
  // description built from the settings.
  for (const std::string& line : ChooseAccel(setup)) report.AppendLog(LogLevel::kInfo, line);
  // The settings are complete once the back end is chosen.
  request.description = JobDescriptionFrom(settings);
  // This value comes from the setup rather than the settings, so it is set after
  // JobDescriptionFrom.
  request.description.bitrateFollowsSource = setup.bitrateFollowsSource;
  NoPowerOff powerOff;
  BatchRun run(state, setup.formats, report, powerOff);
  // Before the first file: the files that cannot be stamped, and how many are done already.
  const PreparedBatch batch =
      PrepareBatch(request, setup.formats, BackEndProbes{BuiltInBackEnds(), CachedProbeAnswer},
                   request.skipStamped);
  // A refused batch shows its message and returns kExitUsage before any signal handler is
  // installed.
  if (batch.Refused()) {
    report.Message(batch.refusal, batch.refusalCaption, batch.refusalIcon);
    return kExitUsage;
  }
  for (const std::string& line : batch.plan->ProblemLines(request.files))
    report.AppendLog(LogLevel::kWarning, line);
  // Example: with 3 of 5 files already stamped, the summary gets the plural sentence.
  if (const int stamped = batch.plan->StampedCount(); stamped > 0)
    report.AppendLog(LogLevel::kInfo,
                     AlreadyStampedSummary(stamped, static_cast<int>(request.files.size())) +
                         (stamped == 1 ? " It is skipped; --again stamps it anew."
                                       : " They are skipped; --again stamps them anew."));

  // Cleared before the handlers go in, so a signal recorded earlier in this process is not taken
  // as a stop.
  interruptSignal = 0;
  struct sigaction action {};
  // sa_flags stays zero from the value-initialisation.
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // The previous handlers are kept, so restore() can put them back on each return path from here
  // on.
  struct sigaction previous[std::size(kStopSignals)]{};
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    ::sigaction(kStopSignals[i], &action, &previous[i]);
  const auto restore = [&previous] {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &previous[i], nullptr);
  };

  if (!StartBatch(run, batch, request.skipStamped)) {
    restore();
    return kExitUsage;
  }
  int interrupted = 0;
  while (run.State() != kRunIdle) {
    // Only the first signal is acted on: Stop is requested once, and that signal number is kept
    // for the exit code. With a 50 ms sleep between checks, a stop request follows a signal within
    // about that time.
    if (interruptSignal != 0 && interrupted == 0) {
      interrupted = interruptSignal;
      run.Stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The handlers are put back only after Wait returns.
  run.Wait();
  restore();
  // An interruption takes precedence over every other outcome, and ExitCodeFor receives the signal
  // number.
  if (interrupted != 0) return ExitCodeFor(StatusCode::kStopped, interrupted);
  // A failed JSON write to stdout fails the run, even when every file was stamped.
  if (!report.JsonError().empty()) {
    std::fprintf(stderr, "quarvix-cli stamp: cannot write the output: %s\n",
                 report.JsonError().c_str());
    return kExitFailure;
  }
  if (run.StampedCount() == run.FileCount()) return kExitOk;
  const Status failure = report.FirstFailure();
  // When some file was not stamped but the report holds no failure, the code falls back to
  // kCodecFailure.
  return ExitCodeFor(failure.ok() ? StatusCode::kCodecFailure : failure.code, 0);
}

}  // namespace quarvix::cli
