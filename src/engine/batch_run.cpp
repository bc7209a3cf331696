#include "engine/batch_run.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "engine/back_ends.h"
#include "engine/output_folder_check.h"
#include "engine/output_naming.h"
#include "engine/provenance.h"
#include "engine/run_plan.h"
#include "media/media_log.h"
#include "mp4/check_video_file.h"
#include "pipeline/job_state.h"
#include "platform/file_ops.h"
#include "platform/power_off.h"
#include "platform/temporary_output.h"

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

}  // namespace

BatchRun::BatchRun(JobState& state, const FormatTables& formats, BatchCallbacks& callbacks,
                   PowerOff& powerOff)
    : jobState_(state),
      formats_(formats),
      callbacks_(callbacks),
      powerOff_(powerOff),
      threads_(DefaultJobThreads()) {}

void BatchRun::SetJobThreads(const JobThreads& threads) {
  threads_ = threads;
  customThreads_ = true;
}

// One file of the batch on its way: its job on a thread of its own, its lines (held back while
// a file before it is still being finished), and how it ended. Its job reports to it.
struct BatchRun::FileRun final : JobReporter {
  void Line(const LogEntry& entry) override { run->Say(*this, entry); }
  void Progress(float percent) override {
    // Only the file the batch shows moves the progress bar.
    std::lock_guard lock(mutex);
    if (current) run->callbacks_.Progress(percent);
  }
  void Abort() override {
    run->StopStages(*state, {kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode});
  }

  BatchRun* run = nullptr;
  int index = 0;
  JobState* state = nullptr;
  std::filesystem::path input;
  std::filesystem::path output;
  FileOutcome outcome;
  WorkerThread thread;
  std::mutex mutex;
  bool current = false;
  std::vector<LogEntry> held;  // lines not yet in the log
  Status status;
  bool started = false;  // its job runs (a skipped file has none)
  // Set when its job has ended; shared, since the next file's encoder may still look at it
  // after this record is gone.
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

BatchRun::~BatchRun() {
  Wait();
}

void BatchRun::Append(LogLevel level, const std::string& line) {
  callbacks_.AppendLog(LogEntry{level, "engine", line});
}

void BatchRun::NoThread(const std::string& act, const std::string& reason) {
  const std::string text = "Quarvix could not " + act +
                           " the stamping: the system refused a new thread (" +
                           (reason.empty() ? std::string("no reason given") : reason) +
                           "). Close other programs and try again.";
  // The same words as the box, so that a front end that prints both shows them once.
  Append(LogLevel::kError, text);
  callbacks_.Message(text, "Error", MessageIcon::kError);
}

void BatchRun::Say(FileRun& file, const LogEntry& entry) {
  std::lock_guard lock(file.mutex);
  if (file.current)
    callbacks_.AppendLog(entry);
  else
    file.held.push_back(entry);
}

namespace {

// What the last file's decoder and encoder freed goes back to the system, so that a long batch
// holds no more memory than its largest file.
void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

void BatchRun::StopStages(JobState& state, std::initializer_list<int> stages) {
  for (int s : stages) state.stages[s].StopAndWait(false);
}

void BatchRun::StopAllStages() {
  for (JobState* state : {&jobState_, spareState_.get()})
    if (state) StopStages(*state, {kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode});
}

JobState& BatchRun::StateFor(int i) {
  return spareState_ && i % 2 == 1 ? *spareState_ : jobState_;
}

bool BatchRun::Stamp(const BatchRequest& request) {
  if (state_ != kRunIdle) return false;
  if (request.files.empty() || !request.plan || request.plan->files.size() != request.files.size())
    return false;
  // A previous run's threads are gone once its state is idle; release their handles.
  batchThread_.Release();
  stopThread_.Release();
  StopStages(jobState_, {kStagePreview, kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode});
  if (request.files.size() > 1 && !spareState_) {
    // A second frame pool lets a file start while the one before it finishes; its buffers come
    // only with that file's pictures.
    auto spare = std::make_unique<JobState>();
    if (spare->pool.Allocate()) spareState_ = std::move(spare);
  }

  // The back end follows the wish of this run (tests may have put their own in); a wish this
  // machine cannot meet is said once, before the first file.
  if (!customThreads_) {
    threads_ = request.threads ? *request.threads : DefaultJobThreads();
    for (const LogEntry& line : request.choiceLines) callbacks_.AppendLog(line);
  }
  callbacks_.RunStateChanged(kRunRunning);
  request_ = request;
  plan_ = request.plan;
  fileCount_ = static_cast<int>(request.files.size());
  stamped_ = 0;
  state_ = kRunRunning;
  if (!batchThread_.Start([this] { return Thread(); })) {
    state_ = kRunIdle;
    callbacks_.RunStateChanged(kRunIdle);
    NoThread("start", batchThread_.StartFailure());
    return false;
  }
  return true;
}

void BatchRun::Stop() {
  if (state_ != kRunRunning) return;
  // Before any stage stops, so that a job ended by it knows it was stopped.
  state_ = kRunStopRequested;
  stopThread_.Release();
  if (!stopThread_.Start([this] {
        StopAllStages();
        return 0u;
      })) {
    NoThread("stop", stopThread_.StartFailure());
  }
  // Wakes the batch thread if it waits for a file to finish its reading.
  for (JobState* state : {&jobState_, spareState_.get()})
    if (state) state->signal.Notify();
}

void BatchRun::Wait() {
  batchThread_.Join();
  stopThread_.Join();
}

std::unique_ptr<BatchRun::FileRun> BatchRun::StartFile(int i, JobState& state, FileRun* previous,
                                                       const FileRunContext& base) {
  auto file = std::make_unique<FileRun>();
  file->run = this;
  file->index = i;
  file->state = &state;
  file->input = request_.files[i];
  const PlannedFile& planned = plan_->files[i];
  file->output = planned.output;
  file->outcome.index = i;
  file->outcome.input = file->input;
  // The front end showed the problems before the run; the log keeps them with their file.
  if (!planned.problem.empty()) {
    Say(*file, LogEntry{LogLevel::kWarning, "engine", planned.problem});
    file->outcome.status = Status(StatusCode::kCannotWrite, planned.problem);
    file->output.clear();
    file->outcome.skipped = true;
    return file;
  }
  if (request_.skipStamped && !planned.stampedAs.empty()) {
    Say(*file,
        LogEntry{LogLevel::kInfo, "engine", AlreadyStampedLine(file->input, planned.stampedAs)});
    file->output = planned.stampedAs;
    file->outcome.skipped = true;
    file->outcome.alreadyStamped = true;
    return file;
  }

  FileRunContext context = base;
  FileRun* self = file.get();
  context.reporter = self;
  context.state = &state;
  context.log = quarvix::Log([this, self](const LogEntry& entry) { Say(*self, entry); });
  context.framesRead = &self->outcome.framesRead;
  context.framesExpected = &self->outcome.framesExpected;
  // Two encoders at once would only share the cores and double the memory: this file's waits
  // for the one before it, whose frames are all read by then.
  if (previous && previous->started) {
    std::shared_ptr<std::atomic<bool>> before = previous->ended;
    context.beforeEncode = [this, before, &state] {
      const auto ready = [&] { return before->load() || state_ == kRunStopRequested; };
      while (!state.signal.WaitFor(ready, kWaitSafetyNet)) {
      }
    };
  }
  file->started = true;
  const JobThreads threads = threads_;
  // The file's end is a change both its own and the next file's waits look for.
  JobSignal* signal = &state.signal;
  JobSignal* other = &StateFor(i + 1).signal;
  std::shared_ptr<std::atomic<bool>> ended = file->ended;
  if (!file->thread.Start(
          [self, context, threads] {
            self->status = RunFile(context, self->input, self->output, threads);
            return 0u;
          },
          [signal, other, ended] {
            *ended = true;
            signal->Notify();
            other->Notify();
          })) {
    file->started = false;
    const std::string line = "engine: cannot start a thread for this file\n";
    Say(*file, LogEntry{LogLevel::kError, "engine", line});
    file->status = Status(StatusCode::kCannotWrite, line.substr(0, line.size() - 1));
  }
  return file;
}

void BatchRun::WaitUntilReadingDone(FileRun& previous) {
  if (!previous.started) return;
  JobState& state = *previous.state;
  const StageControl& decode = state.stage(kStageDecode);
  const StageControl& stamp = state.stage(kStageStamp);
  const auto ready = [&] {
    return previous.ended->load() || state_ == kRunStopRequested ||
           (decode.Completed() && !decode.IsRunning() && stamp.Completed() && !stamp.IsRunning());
  };
  while (!state.signal.WaitFor(ready, kWaitSafetyNet)) {
  }
}

void BatchRun::MakeCurrent(FileRun& file) {
  {
    std::lock_guard lock(currentMutex_);
    current_ = &file;
  }
  callbacks_.SelectEntry(file.index);
  Append(LogLevel::kInfo, "\tInput file:  " + file.input.string());
  std::lock_guard lock(file.mutex);
  file.current = true;
  for (const LogEntry& entry : file.held) callbacks_.AppendLog(entry);
  file.held.clear();
}

void BatchRun::FinishFile(FileRun& file) {
  if (file.started) file.thread.Join();
  *file.ended = true;
  FileOutcome& outcome = file.outcome;
  if (file.started) {
    outcome.stamped = file.status.ok();
    if (outcome.stamped) ++stamped_;
    if (state_ == kRunStopRequested) {
      outcome.interrupted = true;
      Append(LogLevel::kWarning, "Stamping interrupted.\n");
    }
  }
  outcome.output = file.output;
  if (outcome.alreadyStamped) ++stamped_;
  if (!outcome.stamped && !outcome.alreadyStamped) {
    if (!file.status.ok()) outcome.status = file.status;
    if (outcome.interrupted) {
      outcome.status.code = StatusCode::kStopped;
      if (outcome.status.message.empty()) outcome.status.message = "Stamping interrupted.";
    }
  }
  if (state_ != kRunStopRequested && !file.output.empty())
    Append(LogLevel::kInfo, "\tOutput file: " + file.output.string());
  callbacks_.FileFinished(outcome);
  Append(LogLevel::kInfo, TimeRule());
  {
    std::lock_guard lock(currentMutex_);
    if (current_ == &file) current_ = nullptr;
  }
  // Clears the stages' flags for the file that uses this state next.
  StopStages(*file.state,
             {kStageEncode, kStageStamp, kStageDecode, kStageTimeCodes, kStagePreview});
  ReturnFreedMemory();
}

void BatchRun::DropFile(FileRun& file) {
  if (file.started) file.thread.Join();
  StopStages(*file.state,
             {kStageEncode, kStageStamp, kStageDecode, kStageTimeCodes, kStagePreview});
}

void BatchRun::RunFiles(const FileRunContext& base) {
  Append(LogLevel::kInfo, TimeRule());
  // An input is never taken for a leftover, whatever its name and marks.
  for (const std::filesystem::path& left :
       RemoveAbandonedOutputs(request_.outputFolder, request_.files))
    Append(LogLevel::kInfo,
           "engine: removed " + left.string() + ", an unfinished output of an earlier run\n");
  for (const std::string& note : ShortenedNameNotes(request_.files, request_.outputFolder,
                                                    request_.description, base.reserved))
    Append(LogLevel::kWarning, note);
  // FFmpeg's own lines go into the log with the file the batch shows.
  const ScopedMediaLog mediaLog([this](const LogEntry& entry) {
    std::lock_guard lock(currentMutex_);
    if (current_)
      Say(*current_, entry);
    else
      callbacks_.AppendLog(entry);
  });
  std::unique_ptr<FileRun> previous;
  for (int i = 0; i < fileCount_; ++i) {
    if (previous) {
      // With a single job state the next file starts only after this one is finished.
      if (&StateFor(i) == previous->state) {
        FinishFile(*previous);
        previous.reset();
      } else {
        WaitUntilReadingDone(*previous);
      }
    }
    if (state_ == kRunStopRequested) break;
    std::unique_ptr<FileRun> file = StartFile(i, StateFor(i), previous.get(), base);
    if (previous) {
      FinishFile(*previous);
      if (state_ == kRunStopRequested) {
        // The stop overtook the file that had just started: it leaves nothing and says nothing.
        DropFile(*file);
        previous.reset();
        break;
      }
    }
    MakeCurrent(*file);
    previous = std::move(file);
  }
  if (previous) FinishFile(*previous);
}

uint32_t BatchRun::Thread() {
  FileRunContext context;
  context.description = std::make_shared<const JobDescription>(request_.description);
  context.formats = &formats_;
  // No output may take the name of a file the batch still has to read (or has read).
  std::unordered_set<std::string> inputs;
  for (const std::filesystem::path& input : request_.files) inputs.insert(PathKey(input));
  context.reserved = [&inputs](const std::filesystem::path& path) {
    return inputs.count(PathKey(path)) != 0;
  };
  context.stopRequested = [this] { return state_ == kRunStopRequested; };
  context.settingsDigest = SettingsDigest(request_.description, formats_);

  RunFiles(context);

  // The batch's pictures leave with it; a preview afterwards takes only what its frames need.
  // A pool that a stage abandoned after a stop may still write into keeps its buffers.
  for (JobState* state : {&jobState_, spareState_.get()}) {
    if (!state) continue;
    bool idle = true;
    for (const StageControl& stage : state->stages) idle = idle && !stage.IsRunning();
    if (idle) state->pool.ReleaseBuffers();
  }
  ReturnFreedMemory();

  if (request_.autoShutdown) {
    callbacks_.SaveLog();
    powerOff_.Request();
  }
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
