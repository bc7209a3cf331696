// The batch run: every listed file stamped one after the other on a background thread, with
// the log, the progress, Stop, the summary and the optional power-off at the end. Front ends
// (the window, quarvix-cli) take part through BatchCallbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_controller.h"
#include "platform/log.h"
#include "platform/status.h"
#include "platform/worker_thread.h"
#include "settings/job_description.h"

namespace quarvix {

struct BatchPlan;
struct FormatTables;
struct JobState;
class PowerOff;

enum class MessageIcon { kInformation, kWarning, kError };

enum RunState : uint8_t { kRunIdle = 0, kRunRunning = 1, kRunStopRequested = 2 };

// How one file of the batch ended, for front ends that report per file.
struct FileOutcome {
  int index = 0;
  std::filesystem::path input;
  std::filesystem::path output;  // empty when no output was kept
  bool stamped = false;
  // Not run: its output would be its input, the folder is unusable, or (alreadyStamped) the
  // folder holds its output made with the same settings, which is then `output`.
  bool skipped = false;
  bool alreadyStamped = false;
  bool interrupted = false;
  int64_t framesRead = 0;      // pictures the decoder read
  int64_t framesExpected = 0;  // pictures the video track holds
  // Why it failed, as the log said it first (kStopped when it was interrupted); ok when it was
  // stamped or skipped. A damaged input with an output kept its readable frames.
  Status status;
};

class BatchCallbacks {
 public:
  virtual ~BatchCallbacks() = default;
  // The batch moves on to list entry `index`.
  virtual void SelectEntry(int index) = 0;
  // One log line, as the engine wrote it (it may end with a line break), with its level and
  // module so that the front end can choose what to show.
  virtual void AppendLog(const LogEntry& entry) = 0;
  // Percent done of the current file, 0..100.
  virtual void Progress(float percent) = 0;
  // A message box: the text, its caption ("Information", "Warning", "Error") and icon.
  virtual void Message(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
  // kRunRunning: the settings controls are to be disabled; kRunIdle: enabled again (and the
  // list selection restored).
  virtual void RunStateChanged(RunState state) = 0;
  // Auto shutdown: the log is written before the computer is switched off.
  virtual void SaveLog() {}
  // A file of the batch has ended (after its log lines).
  virtual void FileFinished(const FileOutcome&) {}
};

struct BatchRequest {
  std::vector<std::filesystem::path> files;
  std::filesystem::path outputFolder;
  bool autoShutdown = false;
  // What every file of the run is to get.
  JobDescription description;
  // A file whose complete output, made from the same source with the same settings, is in the
  // output folder is not stamped again: it counts as done.
  bool skipStamped = false;
  // What the session found before the run (PrepareBatch): a plan for every file. The run
  // checks nothing of its own: a request without a plan for each file does not start.
  std::shared_ptr<const BatchPlan> plan;
  // The back ends chosen for the run, and what the choice said, logged before the first file.
  // Without them every file is stamped in software.
  std::optional<JobThreads> threads;
  std::vector<LogEntry> choiceLines;
};

class BatchRun {
 public:
  BatchRun(JobState& state, const FormatTables& formats, BatchCallbacks& callbacks,
           PowerOff& powerOff);
  ~BatchRun();
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // The Stamp command for a request the session has prepared: starts the batch thread. False
  // when nothing was started (already running, no plan, or no thread: a message said why).
  bool Stamp(const BatchRequest& request);
  // The Stop command: the current file ends, no further file starts.
  void Stop();
  // Waits for the batch thread (and a running stop) to end.
  void Wait();

  RunState State() const { return state_.load(); }
  int FileCount() const { return fileCount_; }
  // The files done: stamped, or skipped as already stamped.
  int StampedCount() const { return stamped_.load(); }

  // Replaces the job's thread bodies (tests).
  void SetJobThreads(const JobThreads& threads);

 private:
  struct FileRun;

  uint32_t Thread();
  // The files in list order. A file's reading and stamping start while the file before it is
  // still encoding its last frames (its encoder waits for that file's end); its log lines are
  // held back until the files before it are done, so the log keeps the list's order.
  void RunFiles(const FileRunContext& base);
  // Starts file i on `state` after `previous` (null for the first); skipped files do not start.
  std::unique_ptr<FileRun> StartFile(int i, JobState& state, FileRun* previous,
                                     const FileRunContext& base);
  // Waits until `previous` has only its encoding left (or has ended), or a stop came.
  void WaitUntilReadingDone(FileRun& previous);
  // The file's lines go straight to the log from now on; it is the one the batch shows.
  void MakeCurrent(FileRun& file);
  // Waits for the file's end and logs how it went.
  void FinishFile(FileRun& file);
  // Waits for a file that the stop overtook, and forgets it without a word.
  void DropFile(FileRun& file);
  // One line of a file: to the log when the file is current, held back otherwise.
  void Say(FileRun& file, const LogEntry& entry);
  void Append(LogLevel level, const std::string& line);
  // Tells the user (log and message box) that the run could not `act` ("start", "stop")
  // because the system gave no thread, with the system's reason.
  void NoThread(const std::string& act, const std::string& reason);
  void StopStages(JobState& state, std::initializer_list<int> stages);
  void StopAllStages();
  // The job state for file i: two alternate, so that one file can start beside another.
  JobState& StateFor(int i);

  JobState& jobState_;
  // The second job state, made for a batch of more than one file (empty when memory is short:
  // the files then run strictly one after the other).
  std::unique_ptr<JobState> spareState_;
  const FormatTables& formats_;
  BatchCallbacks& callbacks_;
  PowerOff& powerOff_;
  JobThreads threads_;
  bool customThreads_ = false;

  BatchRequest request_;
  std::shared_ptr<const BatchPlan> plan_;
  int fileCount_ = 0;
  std::atomic<int> stamped_{0};
  std::atomic<RunState> state_{kRunIdle};
  // The file whose lines go to the log (FFmpeg's own lines included).
  std::mutex currentMutex_;
  FileRun* current_ = nullptr;
  WorkerThread batchThread_;
  WorkerThread stopThread_;
};

}  // namespace quarvix
