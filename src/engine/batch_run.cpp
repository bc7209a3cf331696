#include "engine/batch_run.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "engine/back_ends.h"
#include "engine/output_naming.h"
#include "media/media_log.h"
#include "pipeline/job_state.h"
#include "platform/file_ops.h"
#include "platform/power_off.h"
#include "platform/temporary_output.h"
#include "settings/app_settings.h"

namespace quarvix {
namespace {

// "========== Fri Dec 25 21:50:38 2020 ==========" with the current local time.
std::string TimeRule() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
  return std::string("========== ") + when + " ==========";
}

std::string FolderProblem(const std::filesystem::path& folder) {
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
  return std::strerror(errno);
}

}  // namespace

BatchRun::BatchRun(JobState& state, AppSettings& settings, const FormatTables& formats,
                   BatchCallbacks& callbacks, PowerOff& powerOff)
    : jobState_(state),
      settings_(settings),
      formats_(formats),
      callbacks_(callbacks),
      powerOff_(powerOff),
      threads_(DefaultJobThreads()) {}

void BatchRun::SetJobThreads(const JobThreads& threads) {
  threads_ = threads;
  customThreads_ = true;
}

BatchRun::~BatchRun() {
  Wait();
}

void BatchRun::Log(const std::string& line) {
  callbacks_.AppendLog(line);
}

void BatchRun::LogForFile(const std::string& line) {
  {
    std::lock_guard lock(fileLinesMutex_);
    fileLines_.push_back(line);
  }
  Log(line);
}

namespace {

// What the last file's decoder and encoder freed goes back to the system, so that a long batch
// holds no more memory than its largest file.
void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The first line that says why: not the supervision's codes nor FFmpeg's own notes.
std::string ReasonOf(const std::vector<std::string>& lines) {
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line.rfind("Skip file:", 0) == 0 || line.rfind("ffmpeg:", 0) == 0 ||
        line.rfind("Stamp may have finished prematurely", 0) == 0 || line[0] == '\t' ||
        line.rfind("engine: removed", 0) == 0)
      continue;
    return line;
  }
  return {};
}

}  // namespace

void BatchRun::StopStages(std::initializer_list<int> stages) {
  for (int s : stages) jobState_.stages[s].StopAndWait(false);
}

bool BatchRun::Stamp(const BatchRequest& request) {
  if (state_ != kRunIdle) return false;
  if (request.files.empty()) {
    callbacks_.Message("No file to stamp.", "Information", MessageIcon::kInformation);
    return false;
  }
  if (request.outputFolder.empty()) {
    callbacks_.Message("Please select a valid output folder.", "Error", MessageIcon::kError);
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(request.outputFolder, ec)) {
    callbacks_.Message("Output folder does not exist.", "Error", MessageIcon::kError);
    return false;
  }
  if (settings_.renameOutput) {
    const std::string pattern = FieldText(settings_.renamePattern);
    if (const std::string problem = RenamePatternProblem(pattern); !problem.empty()) {
      callbacks_.Message(
          "The rename pattern \"" + pattern + "\" cannot name a file: " + problem + ".", "Error",
          MessageIcon::kError);
      return false;
    }
  }
  // A previous run's threads are gone once its state is idle; release their handles.
  batchThread_.Release();
  stopThread_.Release();
  StopStages({kStagePreview, kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode});

  // The back end follows the settings of this run (tests may have put their own in).
  if (!customThreads_) threads_ = JobThreadsFor(settings_);
  settings_.interfaceIdle = 0;
  callbacks_.RunStateChanged(kRunRunning);
  request_ = request;
  fileCount_ = static_cast<int>(request.files.size());
  stamped_ = 0;
  state_ = kRunRunning;
  if (!batchThread_.Start([this] { return Thread(); })) {
    state_ = kRunIdle;
    settings_.interfaceIdle = 1;
    callbacks_.RunStateChanged(kRunIdle);
    callbacks_.Message("CreateThread failed.", "Error", MessageIcon::kError);
    return false;
  }
  return true;
}

void BatchRun::Stop() {
  if (state_ != kRunRunning) return;
  stopThread_.Release();
  if (!stopThread_.Start([this] {
        StopStages({kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode});
        return 0u;
      })) {
    callbacks_.Message("CreateThread failed.", "Error", MessageIcon::kError);
  }
  state_ = kRunStopRequested;
}

void BatchRun::Wait() {
  batchThread_.Join();
  stopThread_.Join();
}

void BatchRun::StatusCallback(int32_t kind, void* context, const void* textOrTarget, float value) {
  auto* run = static_cast<BatchRun*>(context);
  switch (kind) {
    case kStatusProgress:
      run->callbacks_.Progress(value);
      break;
    case kStatusLog:
      run->LogForFile(static_cast<const char*>(textOrTarget));
      break;
    case kStatusAbort:
      run->StopStages({kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode});
      break;
    default:
      break;
  }
}

void BatchRun::RunFiles(const FileRunContext& context) {
  Log(TimeRule());
  for (const std::filesystem::path& left : RemoveAbandonedOutputs(request_.outputFolder))
    Log("engine: removed " + left.string() + ", an unfinished output of an earlier run\n");
  for (int i = 0; i < fileCount_; ++i) {
    callbacks_.SelectEntry(i);
    const std::filesystem::path& input = request_.files[i];
    std::filesystem::path output =
        OutputPathFor(input, request_.outputFolder, settings_.renameOutput != 0);
    Log("\tInput file:  " + input.string());
    {
      std::lock_guard lock(fileLinesMutex_);
      fileLines_.clear();
    }
    FileOutcome outcome;
    outcome.index = i;
    outcome.input = input;
    if (SamePath(input, output)) {
      const char* text =
          "Input file cannot be the same as output file. Please select a different Output "
          "Folder.";
      LogForFile(text);
      callbacks_.Message(text, "Warning", MessageIcon::kWarning);
      output.clear();
      outcome.skipped = true;
    } else if (const std::string problem = FolderProblem(request_.outputFolder); !problem.empty()) {
      LogForFile("Cannot write into output folder <" + request_.outputFolder.string() +
                 ">: " + problem + "\n");
      output.clear();
      outcome.skipped = true;
    } else {
      // FFmpeg's own lines about this file go into the log with it.
      const ScopedMediaLog mediaLog([this](const std::string& line) { Log(line); });
      FileRunContext fileContext = context;
      fileContext.log = [this](const std::string& line) { LogForFile(line); };
      fileContext.framesRead = &outcome.framesRead;
      fileContext.framesExpected = &outcome.framesExpected;
      outcome.stamped = RunFile(fileContext, input, output, threads_) == 0;
      if (outcome.stamped) ++stamped_;
      if (state_ == kRunStopRequested) {
        outcome.interrupted = true;
        Log("Stamping interrupted.\n");
      }
    }
    outcome.output = output;
    if (!outcome.stamped) {
      std::lock_guard lock(fileLinesMutex_);
      outcome.reason = ReasonOf(fileLines_);
      if (outcome.reason.empty() && outcome.interrupted) outcome.reason = "Stamping interrupted.";
    }
    if (state_ != kRunStopRequested && !output.empty()) Log("\tOutput file: " + output.string());
    callbacks_.FileFinished(outcome);
    Log(TimeRule());
    ReturnFreedMemory();
    if (state_ == kRunStopRequested) break;
    StopStages({kStageEncode, kStageStamp, kStageDecode, kStageTimeCodes, kStagePreview});
  }
}

uint32_t BatchRun::Thread() {
  FileRunContext context;
  // Every target is this run: the callback turns the reports into BatchCallbacks calls.
  context.progressTarget = this;
  context.percentTarget = this;
  context.logTarget = this;
  context.callback = &BatchRun::StatusCallback;
  context.state = &jobState_;
  context.settings = &settings_;
  context.formats = &formats_;
  context.log = [this](const std::string& line) { Log(line); };
  // No output may take the name of a file the batch still has to read (or has read).
  std::unordered_set<std::string> inputs;
  for (const std::filesystem::path& input : request_.files) inputs.insert(PathKey(input));
  context.reserved = [&inputs](const std::filesystem::path& path) {
    return inputs.count(PathKey(path)) != 0;
  };
  context.stopRequested = [this] { return state_ == kRunStopRequested; };

  RunFiles(context);

  if (request_.autoShutdown) {
    callbacks_.SaveLog();
    powerOff_.Request();
  }
  settings_.interfaceIdle = 1;
  callbacks_.RunStateChanged(kRunIdle);
  if (state_ == kRunStopRequested) {
    callbacks_.Message("File stamp interrupted!", "Warning", MessageIcon::kWarning);
  } else if (stamped_ == fileCount_) {
    callbacks_.Message("All files stamped successfully!", "Information", MessageIcon::kInformation);
  } else {
    char text[128];
    std::snprintf(text, sizeof text,
                  "%d out of %d files stamped successfully, view log for detail.", stamped_.load(),
                  fileCount_);
    callbacks_.Message(text, "Information", MessageIcon::kInformation);
  }
  state_ = kRunIdle;
  return 0;
}

}  // namespace quarvix
