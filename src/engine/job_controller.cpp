#include "engine/job_controller.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "engine/output_naming.h"
#include "engine/provenance.h"
#include "mp4/check_video_file.h"
#include "pipeline/job_state.h"
#include "platform/input_file.h"
#include "platform/temporary_output.h"
#include "platform/worker_thread.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string Format(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

class Controller {
 public:
  Controller(const std::shared_ptr<StampJob>& job, const JobThreads& threads)
      : job_(job), threads_(threads), timings_(threads.timings), state_(*job->state) {}

  ~Controller() { JoinAll(); }

  uint32_t Run() {
    ResetSharedObjects();
    if (!StartTimeCodes()) return Fail(StatusCode::kDamagedInput);
    if (!Probe()) return Fail(StatusCode::kUnusableInput);
    SetFrameStep();
    if (!StartDecode()) return Fail(StatusCode::kDamagedInput);
    switch (StartStamp()) {
      case StampStart::kFailed:
        return Fail(StatusCode::kCodecFailure);
      case StampStart::kStopped:
        // The stamp thread ended before frame 0 was stamped: a stop, so no output exists.
        StopStages();
        JoinAll();
        ReportFailure(*job_, StatusCode::kStopped, "engine", "");
        return kEFail;
      case StampStart::kRunning:
        break;
    }
    state_.progressMark = 0;
    if (!StartEncode()) return Fail(StatusCode::kCodecFailure);
    const uint32_t result = Supervise();
    JoinAll();
    return result;
  }

 private:
  enum class StampStart { kRunning, kStopped, kFailed };

  bool Start(JobThread which, const std::function<uint32_t(StampJob&)>& body) {
    if (!body) return false;
    std::shared_ptr<StampJob> job = job_;
    JobSignal* signal = &state_.signal;
    // The end of a thread is a change the controller waits for.
    return threads_table_[which].Start([job, body] { return body(*job); },
                                       [signal] { signal->Notify(); });
  }

  WorkerThread& thread(JobThread which) { return threads_table_[which]; }

  bool EndedWithFailure(JobThread which) {
    return thread(which).Ended() && thread(which).ExitCode() != 0;
  }

  // Waits until `ready` holds; the safety net only bounds each sleep.
  template <class Ready>
  void WaitUntil(Ready ready) {
    while (!state_.signal.WaitFor(ready, kWaitSafetyNet)) {
    }
  }

  void ResetSharedObjects() {
    { std::lock_guard lock(state_.pool.Lock()); }
    state_.pool.ResetPool();
    state_.mp4.Reset();
    state_.accessUnits.Clear();
    state_.encoded.ResetQueue();
  }

  int32_t PublishedFrames() {
    std::lock_guard lock(state_.pool.Lock());
    return state_.pool.totalFrames;
  }

  bool StartTimeCodes() {
    if (!Start(kThreadTimeCodes, threads_.timeCodes)) return false;
    WorkerThread& tc = thread(kThreadTimeCodes);
    // The decoder starts on the first unit the time-code thread queues.
    WaitUntil([&] { return tc.Ended() || state_.accessUnits.Produced() != 0; });
    if (EndedWithFailure(kThreadTimeCodes)) return false;
    if (PublishedFrames() != 0) return true;
    // A check that ends well without publishing frames leaves nothing to wait for.
    ReportFailure(*job_, StatusCode::kUnusableInput, "engine",
                  Format("<%s> has no video frames\n", job_->inputPath.c_str()));
    return false;
  }

  bool Probe() {
    if (!threads_.probe) return false;
    return threads_.probe(*job_) == 0;
  }

  void SetFrameStep() {
    std::lock_guard lock(state_.pool.Lock());
    state_.pool.frameIndexBase = 0;
    state_.pool.frameStep = job_->description->speedUp;
  }

  bool StartDecode() {
    if (!Start(kThreadDecode, threads_.decode)) return false;
    WorkerThread& decode = thread(kThreadDecode);
    const auto ready = [&] { return state_.pool.IsDecoded(0) || decode.Ended(); };
    const auto deadline = steady_clock::now() + timings_.firstFrameTimeout;
    while (!state_.signal.WaitFor(
        ready, std::min<steady_clock::duration>(kWaitSafetyNet, deadline - steady_clock::now()))) {
      if (steady_clock::now() >= deadline) {
        ReportFailure(*job_, StatusCode::kDamagedInput, "engine",
                      Format("No frame decoded from <%s>\n", job_->inputPath.c_str()));
        return false;
      }
    }
    // A decoder that has finished without frame 0 will not deliver it later.
    return state_.pool.IsDecoded(0);
  }

  StampStart StartStamp() {
    if (!Start(kThreadStamp, threads_.stamp)) return StampStart::kFailed;
    StageControl& stage = state_.stage(kStageStamp);
    WorkerThread& stamp = thread(kThreadStamp);
    WaitUntil([&] { return stage.IsRunning() || stamp.Ended(); });
    WaitUntil([&] { return state_.pool.IsStamped(0) || !stage.IsRunning(); });
    return state_.pool.IsStamped(0) ? StampStart::kRunning : StampStart::kStopped;
  }

  bool StartEncode() {
    if (threads_.beforeEncode) threads_.beforeEncode();
    // The writer reads an idle encode stage as the end of the pictures, so the stage runs before
    // either thread starts.
    StageControl& encode = state_.stage(kStageEncode);
    encode.SetRunning(true);
    if (!Start(kThreadEncode, threads_.encode)) {
      encode.Finish(false);
      return false;
    }
    return Start(kThreadWriter, threads_.writer);
  }

  uint32_t WatchMask() const {
    uint32_t mask = 0;
    for (int i = 0; i < kThreadCount; ++i)
      if (watched_[i]) mask |= 1u << i;
    return mask;
  }

  // A watched thread ended that this pass has to look at (an encoder whose early end is
  // being tolerated waits for its window instead).
  bool NewEnd() {
    for (int i = 0; i < kThreadCount; ++i)
      if (watched_[i] && !tolerated_[i] && threads_table_[i].Ended()) return true;
    return false;
  }

  uint32_t Supervise() {
    for (int i = 0; i < kThreadCount; ++i) watched_[i] = threads_table_[i].Started();
    const milliseconds prematureWindow = timings_.supervisePass * timings_.prematurePasses;
    uint32_t result = 0;
    steady_clock::time_point prematureSince{};
    while (WatchMask() != 0) {
      state_.signal.WaitFor([this] { return NewEnd(); }, timings_.supervisePass);
      AwaitTheEncoderBehindItsWriter();
      for (int i = 0; i < kThreadCount; ++i) {
        WorkerThread& t = threads_table_[i];
        if (!watched_[i] || !t.Ended()) continue;
        const uint32_t code = t.ExitCode();
        if (forced_[i]) {
          // A stage ended on the controller's demand leaves quietly, whatever it returned.
          watched_[i] = false;
        } else if (i == kThreadWriter && code != 0 && WriterFollowedTheEncoder()) {
          // The encoder's own end says why the pictures stopped coming.
          watched_[i] = false;
        } else if (code != 0) {
          // The first failure says why the file ends; the stages the abort stops then end with
          // codes of their own, which say nothing more.
          if (!failureSaid_) SayFailure(static_cast<JobThread>(i));
          failureSaid_ = true;
          Abort();
          watched_[i] = false;
          result = kEFail;
        } else if ((i == kThreadEncode || i == kThreadWriter) && EarlierStagesWatched()) {
          if (!tolerated_[i]) {
            tolerated_[i] = true;
            if (prematureSince == steady_clock::time_point{}) prematureSince = steady_clock::now();
          }
          if (steady_clock::now() - prematureSince < prematureWindow) break;
          watched_[i] = false;
          ReportFailure(
              *job_, StatusCode::kCodecFailure, "engine",
              FileName() + ": not stamped, the encoder ended before every frame was stamped\n");
          EndEarlierStages();
          result = kEFail;
        } else {
          watched_[i] = false;
        }
      }
    }
    return result;
  }

  // The writer ends as soon as the encoder's stage does, and its thread a moment before the
  // encoder's: when the encoder failed, its own end says why, so it is awaited before either
  // end is looked at.
  void AwaitTheEncoderBehindItsWriter() {
    if (!watched_[kThreadWriter] || !watched_[kThreadEncode]) return;
    if (!thread(kThreadWriter).Ended() || thread(kThreadEncode).Ended()) return;
    const StageControl& encode = state_.stage(kStageEncode);
    if (encode.IsRunning() || encode.Completed()) return;
    state_.signal.WaitFor([&] { return thread(kThreadEncode).Ended(); }, timings_.stopGrace);
  }

  // The writer ended because its encoder's stage ended unfinished, and the encoder has ended.
  bool WriterFollowedTheEncoder() {
    return thread(kThreadEncode).Ended() && !state_.stage(kStageEncode).Completed();
  }

  std::string FileName() const { return job_->inputPath.filename().string(); }

  // In plain words, with the file's name: stopped, or which step failed (the step's own line
  // before it tells the details, and is then the reason).
  void SayFailure(JobThread which) {
    if (threads_.stopRequested && threads_.stopRequested()) {
      ReportFailure(*job_, StatusCode::kStopped, "engine", FileName() + ": stopped by the user\n");
      return;
    }
    static constexpr const char* kSteps[kThreadCount] = {
        "reading its recording times", "decoding", "stamping", "encoding", "writing the output"};
    static constexpr StatusCode kCodes[kThreadCount] = {
        StatusCode::kDamagedInput, StatusCode::kDamagedInput, StatusCode::kCodecFailure,
        StatusCode::kCodecFailure, StatusCode::kCannotWrite};
    ReportFailure(*job_, kCodes[which], "engine",
                  FileName() + ": not stamped, " + kSteps[which] + " failed\n");
  }

  bool EarlierStagesWatched() const {
    return watched_[kThreadTimeCodes] || watched_[kThreadDecode] || watched_[kThreadStamp];
  }

  // The earlier stages cannot be killed: ask them to stop and give up on any that will not.
  void EndEarlierStages() {
    static constexpr std::array<std::pair<JobThread, Stage>, 3> kEarlier = {
        {{kThreadTimeCodes, kStageTimeCodes},
         {kThreadDecode, kStageDecode},
         {kThreadStamp, kStageStamp}}};
    for (const auto& [which, stage] : kEarlier) {
      if (!watched_[which]) continue;
      forced_[which] = true;
      state_.stage(stage).RequestStop();
    }
    for (const auto& [which, stage] : kEarlier) {
      if (!watched_[which]) continue;
      if (!thread(which).Join(timings_.stopGrace)) {
        thread(which).Abandon();
        watched_[which] = false;
      }
      state_.stage(stage).Recreate();
    }
  }

  // Whoever started the job stops the stages. Without a reporter the controller does it itself.
  void Abort() {
    if (job_->reporter)
      RequestAbort(*job_);
    else
      StopStages();
  }

  void StopStages() {
    for (Stage s : {kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode})
      state_.stage(s).RequestStop();
  }

  // A step that failed without a line of its own gets `code` as the reason's kind.
  uint32_t Fail(StatusCode code) {
    StopStages();
    JoinAll();
    ReportFailure(*job_, code, "engine", "");
    return kEFail;
  }

  void JoinAll() {
    for (WorkerThread& t : threads_table_) {
      if (!t.Started()) continue;
      if (!t.Join(timings_.stopGrace)) {
        StopStages();
        if (!t.Join(timings_.stopGrace)) {
          t.Abandon();
          continue;
        }
      }
      t.Release();
    }
  }

  std::shared_ptr<StampJob> job_;
  const JobThreads& threads_;
  const JobTimings timings_;
  JobState& state_;
  std::array<WorkerThread, kThreadCount> threads_table_;
  std::array<bool, kThreadCount> watched_{};
  std::array<bool, kThreadCount> forced_{};
  std::array<bool, kThreadCount> tolerated_{};
  bool failureSaid_ = false;
};

}  // namespace

uint32_t RunJob(const std::shared_ptr<StampJob>& job, const JobThreads& threads) {
  Controller controller(job, threads);
  return controller.Run();
}

namespace {

std::string WithoutLineBreak(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The frames the decoder read against those the video track holds: a file cut short or damaged
// keeps what could be read, but the user has to learn that it is not whole.
Status ReadEveryFrame(const StampJob& job, const Log& log) {
  const int64_t expected = job.state->mp4.FrameCount();
  if (job.framesRead >= expected) return {};
  const std::string line =
      Format("Only %lld of %lld frames could be read from %s; the file is damaged or cut short.\n",
             static_cast<long long>(job.framesRead), static_cast<long long>(expected),
             job.inputPath.c_str());
  log.Error("engine", line);
  if (!job.readError.empty())
    log.Error("media", "media: the decoder said: " + job.readError + "\n");
  return Status(StatusCode::kDamagedInput, WithoutLineBreak(line));
}

// An input written while the job read it may have given the output parts of two versions, so
// that output is not kept. (One renamed over or moved was read whole through the descriptor
// opened at the start; LogHowItWasStamped tells the user.)
Status InputUnchanged(const StampJob& job, const Log& log) {
  if (!job.input || job.input->Check() != InputFile::Change::kModified) return {};
  const std::string line = "engine: " + job.inputPath.string() +
                           " changed while it was being stamped; its output is not kept.\n";
  log.Error("engine", line);
  return Status(StatusCode::kDamagedInput, WithoutLineBreak(line));
}

// What the output was made with, where it was not the settings' plain values or the whole
// source: the video track of several, an input replaced meanwhile, the zone and the start of its
// times, and a bit rate that followed the source's. Said once the output is kept, so that none
// of it is taken for the reason of a failure.
void LogHowItWasStamped(const StampJob& job, const Log& log) {
  if (const std::string note = VideoTrackNote(job.state->mp4, job.inputPath); !note.empty())
    log.Info("engine", note + "\n");
  if (job.input && job.input->Check() == InputFile::Change::kReplaced)
    log.Warning("engine", "engine: " + job.inputPath.string() +
                              " was replaced or moved while it was being stamped; the output "
                              "holds the recording that was there when its run began.\n");
  if (job.clock)
    for (const std::string& note : job.clock->Notes(job.inputPath)) log.Info("time", note + "\n");
  if (job.bitrateFollowsSource && job.sourceBitrate == 0) {
    log.Info("media", Format("media: encoded at %d Mb/s; the source's bit rate is unknown\n",
                             job.bitrate / 1000000));
  } else if (job.bitrateFollowsSource) {
    const double source = static_cast<double>(job.sourceBitrate);
    log.Info("media", source < 1e6
                          ? Format("media: encoded at %d Mb/s, after the source's %.0f kb/s\n",
                                   job.bitrate / 1000000, source / 1e3)
                          : Format("media: encoded at %d Mb/s, after the source's %.1f Mb/s\n",
                                   job.bitrate / 1000000, source / 1e6));
  }
}

// Why a job that did not end well failed: the first failure a step said, a stop whatever came
// with it.
Status FailureOf(StampJob& job, bool stopped) {
  Status status = JobFailure(job);
  if (stopped) status.code = StatusCode::kStopped;
  if (status.ok()) status.code = StatusCode::kCodecFailure;
  return status;
}

}  // namespace

Status RunFile(const FileRunContext& context, const std::filesystem::path& inputPath,
               std::filesystem::path& outputPath, const JobThreads& threads) {
  auto job = std::make_shared<StampJob>();
  job->reporter = context.reporter;
  job->state = context.state;
  job->description = context.description;
  job->formats = context.formats;
  job->inputPath = inputPath;
  // Every stage reads through this one descriptor.
  job->input = InputFile::Open(inputPath);
  job->outputPath = outputPath;
  job->output = std::make_shared<TemporaryOutput>(outputPath.parent_path());
  const JobDescription& description = *context.description;
  job->outputWidth = description.outputWidth;
  job->outputHeight = description.outputHeight;
  job->bitrate = description.bitrate;
  job->bitrateFollowsSource = description.bitrateFollowsSource;
  const Log& log = context.log;
  std::string record;
  if (!context.settingsDigest.empty()) {
    SourceFingerprint fingerprint;
    if (job->input && FingerprintOf(job->input->fd(), fingerprint))
      record = SourceRecord(fingerprint, context.settingsDigest);
  }
  if (!record.empty()) job->outputTags.emplace_back(kSourceRecordKey, record);

  JobThreads fileThreads = threads;
  if (context.beforeEncode) fileThreads.beforeEncode = context.beforeEncode;
  if (context.stopRequested) fileThreads.stopRequested = context.stopRequested;
  const bool failed = RunJob(job, fileThreads) != 0;
  // A stop is a stop, even when it came as the last frame was written.
  const bool stopped = context.stopRequested && context.stopRequested();
  Status status = failed || stopped ? FailureOf(*job, stopped) : Status::Ok();
  // A source read in part leaves an output with the frames that could be read.
  bool incomplete = false;
  if (status.ok()) {
    status = ReadEveryFrame(*job, log);
    incomplete = !status.ok();
  }
  if (status.ok() || incomplete) {
    if (Status changed = InputUnchanged(*job, log); !changed.ok()) {
      status = std::move(changed);
      incomplete = false;
    }
  }
  // What was kept of a source read in part is no output a later batch may take for done. Before
  // the file times are set: this writes to the file.
  if (incomplete && !record.empty() && !MarkRecordShort(job->output->fd(), record))
    log.Warning("engine",
                "engine: cannot mark the output of <" + inputPath.string() + "> as incomplete\n");
  if (status.ok() || incomplete) {
    std::string failure;
    // The first line that said why stays the reason.
    if (FinishOutput(*job, context.reserved, log, &failure) != 0)
      status = Status(StatusCode::kCannotWrite, incomplete ? status.message : failure);
    LogHowItWasStamped(*job, log);
  } else {
    job->outputPath.clear();
  }
  if (context.framesRead) *context.framesRead = job->framesRead;
  if (context.framesExpected) *context.framesExpected = job->state->mp4.FrameCount();
  // Whatever was not named is removed; an abandoned thread may still hold the open file.
  if (job->output->Discard())
    log.Info("engine",
             "engine: removed the unfinished output " + job->output->path().string() + "\n");
  outputPath = job->outputPath;
  log.Debug("engine", Format("engine: <%s>: %lld of %lld frames read; %s\n", inputPath.c_str(),
                             static_cast<long long>(job->framesRead),
                             static_cast<long long>(job->state->mp4.FrameCount()),
                             std::string(StatusCodeName(status.code)).c_str()));
  return status;
}

}  // namespace quarvix
