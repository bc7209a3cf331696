/*
 * Drives BatchRun end to end over one-byte files written into a temporary folder, with the fake
 * pipeline's worker threads standing in for media work. The fixture wraps the fake file check so
 * that any file name holding "bad" fails with an unusable-input status. RecordingCallbacks
 * captures what the run reports from its threads, and tests read it after Wait. Most tests go
 * through Start, which checks and plans the request as a front end would. The already-stamped test
 * instead hands BatchRun::Stamp a prebuilt plan. Power-off requests are counted and always
 * refused.
 */
#include "engine/batch_run.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "engine/fake_pipeline.h"
#include "engine/run_plan.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/batch_fixture.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// One message box the run asked for; only text and caption are kept, the icon is dropped.
struct ShownMessage {
  std::string text;
  std::string caption;
};

// Callbacks arrive from the run's threads while file jobs overlap, so the callbacks that append to
// a list do so under the mutex.
class RecordingCallbacks : public BatchCallbacks {
 public:
  void SelectEntry(int index) override {
    std::lock_guard lock(mutex);
    selected.push_back(index);
  }
  void AppendLog(const LogEntry& entry) override {
    std::lock_guard lock(mutex);
    // log keeps only the text for prefix counting; entries keeps level and module as well.
    log.push_back(entry.line);
    entries.push_back(entry);
  }
  void Progress(float) override {}
  void Message(const std::string& text, const std::string& caption, MessageIcon) override {
    std::lock_guard lock(mutex);
    messages.push_back({text, caption});
  }
  void RunStateChanged(RunState state) override {
    std::lock_guard lock(mutex);
    states.push_back(state);
  }
  void SaveLog() override { savedLog = true; }
  void FileFinished(const FileOutcome& outcome) override {
    std::lock_guard lock(mutex);
    outcomes.push_back(outcome);
  }

  // Counts log lines that begin with prefix, since rfind from position 0 matches only at the
  // start. With lines "\tInput file:  a" and "x\tInput file:  b", Count("\tInput file:  ") returns
  // 1.
  int Count(const std::string& prefix) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& l : log) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  std::mutex mutex;
  std::vector<int> selected;
  std::vector<std::string> log;
  std::vector<LogEntry> entries;
  std::vector<ShownMessage> messages;
  std::vector<RunState> states;
  std::vector<FileOutcome> outcomes;
  bool savedLog = false;
};

// Counts power-off requests and answers each with false, so a test never turns the machine off.
class FakePowerOff : public PowerOff {
 public:
  bool Request() override {
    ++requests;
    return false;
  }
  int requests = 0;
};

class BatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Jobs take their frame slots from this pool, so it must be allocated before any run; if that
    // fails, the test stops here.
    ASSERT_TRUE(state.pool.Allocate());
    ResetSettings(settings);
    formats = FormatTables::Defaults();
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "out");
    // Files whose name holds "bad" are refused by the fake file check.
    pipeline.frames = 30;
    // Wraps the fake's time-code stage. Names without "bad" run it unchanged; others report
    // kUnusableInput from the mp4 module with the text "refused\n" and exit 3.
    JobThreads threads = pipeline.Threads();
    // The original stage is copied out before threads.timeCodes is replaced, so the wrapper calls
    // it and not itself.
    auto timeCodes = threads.timeCodes;
    threads.timeCodes = [timeCodes](StampJob& job) -> uint32_t {
      if (job.inputPath.filename().string().find("bad") == std::string::npos) return timeCodes(job);
      ReportFailure(job, StatusCode::kUnusableInput, "mp4", "refused\n");
      return 3;
    };
    run.SetJobThreads(threads);
  }

  // As a front end starts it: checked and planned by the session first.
  bool Start(const BatchRequest& request) {
    // Returns false when the request is refused; the refusal then shows up in callbacks.messages.
    return test::StartAsFrontEnd(run, request, formats, callbacks);
  }

  // Creates each named file under in/ with one byte, so it exists on disk. The request is aimed at
  // out/, and its description is taken from the settings as they stand at the call.
  BatchRequest Request(std::initializer_list<const char*> names) {
    BatchRequest request;
    for (const char* name : names) {
      request.files.push_back(dir / "in" / name);
      std::ofstream(request.files.back()) << "x";
    }
    request.outputFolder = dir / "out";
    request.description = JobDescriptionFrom(settings);
    return request;
  }

  test::TempDir dir;
  test::FakePipeline pipeline;
  JobState state;
  AppSettings settings;
  FormatTables formats;
  RecordingCallbacks callbacks;
  FakePowerOff powerOff;
  // Declared last, so the state, tables, callbacks and power-off it is given are constructed
  // before it and destroyed after it.
  BatchRun run{state, formats, callbacks, powerOff};
};

// Four requests are each refused before anything runs: no files, an empty folder path, a folder
// that does not exist, and a rename pattern with '/'. Each shows exactly one box, in that order,
// writes no log line and leaves the run idle.
TEST_F(BatchRunTest, ValidationStopsBeforeAnythingRuns) {
  BatchRequest empty;
  empty.outputFolder = dir / "out";
  EXPECT_FALSE(Start(empty));
  BatchRequest noFolder = Request({"a.mp4"});
  noFolder.outputFolder.clear();
  EXPECT_FALSE(Start(noFolder));
  BatchRequest missing = Request({"a.mp4"});
  missing.outputFolder = dir / "deleted";
  EXPECT_FALSE(Start(missing));
  BatchRequest unnamed = Request({"a.mp4"});
  unnamed.description.renameOutput = true;
  unnamed.description.renamePattern = "a/b";
  EXPECT_FALSE(Start(unnamed));
  ASSERT_EQ(callbacks.messages.size(), 4u);
  EXPECT_EQ(callbacks.messages[0].text, "No file to stamp.");
  EXPECT_EQ(callbacks.messages[0].caption, "Information");
  EXPECT_EQ(callbacks.messages[1].text, "Please select a valid output folder.");
  EXPECT_EQ(callbacks.messages[2].text, "Output folder does not exist.");
  EXPECT_EQ(callbacks.messages[2].caption, "Error");
  EXPECT_EQ(callbacks.messages[3].text,
            "The rename pattern \"a/b\" cannot name a file: a file name cannot hold '/'.");
  EXPECT_TRUE(callbacks.log.empty());
  EXPECT_EQ(run.State(), kRunIdle);
}

// bad.mp4 is refused by the wrapped check, so two of the three files are stamped and the summary
// gives the count instead of plain success.
TEST_F(BatchRunTest, OneFailedFileOfThreeIsCountedInTheSummary) {
  ASSERT_TRUE(Start(Request({"a.mp4", "bad.mp4", "c.mov"})));
  run.Wait();
  EXPECT_EQ(run.StampedCount(), 2);
  ASSERT_EQ(callbacks.messages.size(), 1u);
  EXPECT_EQ(callbacks.messages[0].text,
            "2 out of 3 files stamped successfully, view log for detail.");
  // Every file is selected in list order, the failed one included.
  EXPECT_EQ(callbacks.selected, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(callbacks.Count("\tInput file:  "), 3);
  // The failed file left no output to name.
  EXPECT_EQ(callbacks.Count("\tOutput file: "), 2);
  EXPECT_EQ(callbacks.Count("refused"), 1);
  ASSERT_EQ(callbacks.outcomes.size(), 3u);
  EXPECT_TRUE(callbacks.outcomes[0].stamped);
  EXPECT_EQ(callbacks.outcomes[0].output, dir / "out" / "a.mp4");
  // A stamped file carries an empty status message.
  EXPECT_EQ(callbacks.outcomes[0].status.message, "");
  EXPECT_FALSE(callbacks.outcomes[1].stamped);
  EXPECT_TRUE(callbacks.outcomes[1].output.empty());
  EXPECT_EQ(callbacks.outcomes[1].status, Status(StatusCode::kUnusableInput, "refused"));
  // The batch's own lines are notes; the check's refusal is an error of its module.
  for (const LogEntry& entry : callbacks.entries) {
    SCOPED_TRACE(entry.line);
    if (entry.line == "refused\n") {
      EXPECT_EQ(entry.level, LogLevel::kError);
      EXPECT_EQ(entry.module, "mp4");
    } else if (entry.line.rfind("\tInput file:", 0) == 0 ||
               entry.line.rfind("==========", 0) == 0) {
      EXPECT_EQ(entry.level, LogLevel::kInfo);
    }
  }
  EXPECT_EQ(callbacks.outcomes[2].index, 2);
  EXPECT_EQ(callbacks.Count("========== "), 4);
  // The run reports running once at its start and idle once at its end, with no other state
  // between.
  EXPECT_EQ(callbacks.states, (std::vector<RunState>{kRunRunning, kRunIdle}));
  EXPECT_EQ(run.State(), kRunIdle);
  // Each file's lines together, in the list's order, though the files overlap.
  std::vector<std::string> shape;
  for (const std::string& line : callbacks.log) {
    if (line.rfind("\tInput file:  ", 0) == 0)
      shape.push_back("in " + line.substr(line.rfind('/') + 1));
    if (line.rfind("\tOutput file: ", 0) == 0) shape.push_back("out");
    if (line == "refused\n") shape.push_back("refused");
  }
  EXPECT_EQ(shape, (std::vector<std::string>{"in a.mp4", "out", "in bad.mp4", "refused", "in c.mov",
                                             "out"}));
}

TEST_F(BatchRunTest, TheNextFileStartsReadingWhileTheFileBeforeItEncodes) {
  // The first file's encoder holds on until the second file is being decoded: without the
  // overlap it would wait in vain.
  std::atomic<bool> secondDecoding{false};
  std::atomic<bool> overlapped{false};
  JobThreads threads = pipeline.Threads();
  const auto decode = threads.decode, encode = threads.encode;
  // The wrappers take the fake stages by value and the flags by reference; this one marks the
  // moment b.mp4's decoder begins.
  threads.decode = [&, decode](StampJob& job) {
    if (job.inputPath.filename() == "b.mp4") secondDecoding = true;
    return decode(job);
  };
  threads.encode = [&, encode](StampJob& job) {
    if (job.inputPath.filename() == "a.mp4") {
      // The wait is capped at 20 seconds, so a run without overlap fails the expectation instead
      // of hanging the test.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!secondDecoding && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // True only if the wait ended because b.mp4 began decoding, not because the deadline passed.
      overlapped = secondDecoding.load();
    }
    return encode(job);
  };
  run.SetJobThreads(threads);
  ASSERT_TRUE(Start(Request({"a.mp4", "b.mp4"})));
  run.Wait();
  EXPECT_TRUE(overlapped);
  EXPECT_EQ(run.StampedCount(), 2);
}

// Both runs point the output at the input folder, first by its plain path and then through a
// symlink. Each of the two files is refused in each run, giving four refusals in all.
TEST_F(BatchRunTest, InputThatWouldBeOverwrittenIsSkipped) {
  // Same folder with the extension in capitals, and the same folder through a symlink.
  BatchRequest request = Request({"CLIP.MP4", "other.mp4"});
  request.outputFolder = dir / "in";
  ASSERT_TRUE(Start(request));
  run.Wait();
  // The link is made only after the first run, so that run sees in/ by its plain path.
  std::filesystem::create_directory_symlink(dir / "in", dir / "link");
  request.outputFolder = dir / "link";
  ASSERT_TRUE(Start(request));
  run.Wait();
  // Each file's log says why; the front end showed the list before the run, so the run
  // opens no box of its own besides the summary.
  EXPECT_EQ(callbacks.Count("Input file cannot be the same as output file. Please select a "
                            "different Output Folder."),
            4);
  EXPECT_EQ(run.StampedCount(), 0);
  // One summary box per run and nothing else; the last one reads 0 of 2.
  ASSERT_EQ(callbacks.messages.size(), 2u);
  EXPECT_EQ(callbacks.messages.back().text,
            "0 out of 2 files stamped successfully, view log for detail.");
  ASSERT_EQ(callbacks.outcomes.size(), 4u);
  EXPECT_TRUE(callbacks.outcomes[0].skipped);
  EXPECT_FALSE(callbacks.outcomes[0].alreadyStamped);
  // A skipped input gets no output path and is not marked as already stamped.
  EXPECT_TRUE(callbacks.outcomes[0].output.empty());
}

// The prebuilt plan records b.mov as stamped earlier as b-2.mp4. Without skipStamped, all three
// files are stamped again. With it, b.mov is skipped and its earlier output is logged and
// reported. It still counts toward StampedCount, so the summary is plain success.
TEST_F(BatchRunTest, AFileAlreadyStampedIsSkippedAndCountsAsDone) {
  BatchRequest request = Request({"a.mp4", "b.mov", "c.mp4"});
  const std::filesystem::path earlier = dir / "out" / "b-2.mp4";
  auto plan = std::make_shared<BatchPlan>();
  for (const auto& input : request.files)
    plan->files.push_back({dir / "out" / (input.stem().string() + ".mp4"), {}, {}});
  plan->files[1].stampedAs = earlier;
  request.plan = plan;

  // Asked to stamp them again, it does.
  ASSERT_TRUE(run.Stamp(request));
  run.Wait();
  EXPECT_EQ(callbacks.Count("\tOutput file: "), 3);
  EXPECT_EQ(callbacks.Count("b.mov: already stamped"), 0);

  request.skipStamped = true;
  // Only outcomes and messages are cleared; log is kept, so the counts below span both runs. The
  // first run wrote out/b.mp4, not b-2.mp4, so the earlier output appears once.
  callbacks.outcomes.clear();
  callbacks.messages.clear();
  ASSERT_TRUE(run.Stamp(request));
  run.Wait();
  // Three: a.mp4 and c.mp4 stamped now, and b.mov counted as done earlier.
  EXPECT_EQ(run.StampedCount(), 3);
  EXPECT_EQ(callbacks.messages.back().text, "All files stamped successfully!");
  EXPECT_EQ(callbacks.Count("b.mov: already stamped as b-2.mp4; skipped."), 1);
  EXPECT_EQ(callbacks.Count("\tOutput file: " + earlier.string()), 1);
  ASSERT_EQ(callbacks.outcomes.size(), 3u);
  const FileOutcome& skipped = callbacks.outcomes[1];
  EXPECT_TRUE(skipped.skipped && skipped.alreadyStamped);
  EXPECT_FALSE(skipped.stamped);
  EXPECT_EQ(skipped.output, earlier);
  EXPECT_EQ(skipped.status.message, "");
  EXPECT_TRUE(callbacks.outcomes[2].stamped);
}

// a.mp4 and c.mp4 take 30 frames while b.mp4 takes a million, so b.mp4 is still encoding when Stop
// arrives. The run then ends: c.mp4 never starts, b.mp4 is reported as stopped, and no output of
// it remains.
TEST_F(BatchRunTest, StopDuringTheSecondFileEndsTheRun) {
  // The second file is long enough to be stopped in the middle.
  test::FakePipeline longPipeline;
  longPipeline.frames = 1000000;
  const JobThreads shortThreads = pipeline.Threads(), longThreads = longPipeline.Threads();
  // Turns a pointer to a JobThreads member into a stage that runs the long pipeline's version for
  // b.mp4 and the short one's for any other file.
  auto pick = [=](auto member) {
    return [=](StampJob& job) {
      const bool isLong = job.inputPath.filename() == "b.mp4";
      return ((isLong ? longThreads : shortThreads).*member)(job);
    };
  };
  JobThreads threads;
  threads.timeCodes = pick(&JobThreads::timeCodes);
  threads.probe = pick(&JobThreads::probe);
  threads.decode = pick(&JobThreads::decode);
  threads.stamp = pick(&JobThreads::stamp);
  threads.writer = pick(&JobThreads::writer);
  std::atomic<bool> longEncoding{false};
  const auto encode = pick(&JobThreads::encode);
  threads.encode = [&, encode](StampJob& job) {
    if (job.inputPath.filename() == "b.mp4") longEncoding = true;
    return encode(job);
  };
  run.SetJobThreads(threads);

  ASSERT_TRUE(Start(Request({"a.mp4", "b.mp4", "c.mp4"})));
  // Polls until b.mp4's input line is logged and its encoder has begun, so the stop lands in the
  // middle of the second file.
  while (callbacks.Count("\tInput file:  ") < 2 || !longEncoding)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.Stop();
  run.Wait();
  EXPECT_EQ(callbacks.Count("Stamping interrupted."), 1);
  EXPECT_EQ(callbacks.Count("\tInput file:  "), 2);
  EXPECT_EQ(callbacks.Count("\tOutput file: "), 1);
  // At least one such line; the test does not fix how many stages report the stop.
  EXPECT_GE(callbacks.Count("b.mp4: stopped by the user"), 1);
  ASSERT_EQ(callbacks.outcomes.size(), 2u);
  EXPECT_TRUE(callbacks.outcomes[0].status.ok());
  EXPECT_EQ(callbacks.outcomes[1].status,
            Status(StatusCode::kStopped, "b.mp4: stopped by the user"));
  ASSERT_FALSE(callbacks.messages.empty());
  EXPECT_EQ(callbacks.messages.back().text, "File stamp interrupted!");
  EXPECT_EQ(callbacks.messages.back().caption, "Warning");
  EXPECT_EQ(run.StampedCount(), 1);
  // The stopped file left nothing behind, under any name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.mp4"});
}

// With autoShutdown set, a successful run saves the log and asks once to power off. The fake
// refuses, and the success summary is still shown.
TEST_F(BatchRunTest, AutoShutdownSavesTheLogThenAsksToPowerOff) {
  BatchRequest request = Request({"a.mp4"});
  request.autoShutdown = true;
  ASSERT_TRUE(Start(request));
  run.Wait();
  EXPECT_TRUE(callbacks.savedLog);
  EXPECT_EQ(powerOff.requests, 1);
  EXPECT_EQ(callbacks.messages.back().text, "All files stamped successfully!");
}

// Root writes into any folder, so as root the run is made by "nobody" in a child process, which
// first shows that it can write into a sibling folder: the refusal then comes from the output
// folder's own permissions, not from a folder above it.
TEST_F(BatchRunTest, AnUnwritableOutputFolderStopsTheRunBeforeItStarts) {
  using std::filesystem::perms;
  // Read and search for everyone, write for no one.
  std::filesystem::permissions(dir / "out", perms::owner_read | perms::owner_exec |
                                                perms::group_read | perms::group_exec |
                                                perms::others_read | perms::others_exec);
  const BatchRequest request = Request({"a.mp4", "b.mp4"});
  const std::string refusal =
      "Cannot write into output folder <" + (dir / "out").string() + ">: Permission denied";
  // Without root, the permission bits alone refuse the request, in this process.
  if (::geteuid() != 0) {
    EXPECT_FALSE(Start(request));
    ASSERT_EQ(callbacks.messages.size(), 1u);
    EXPECT_EQ(callbacks.messages[0].text, refusal);
    EXPECT_EQ(callbacks.messages[0].caption, "Error");
    EXPECT_TRUE(callbacks.log.empty());
    return;
  }
  const auto sibling = dir / "open";
  std::filesystem::create_directories(sibling);
  // Open to all, so a write there by the dropped user proves the folders above are reachable.
  std::filesystem::permissions(sibling, perms::all);
  // The child's exit codes, 0 to 4 in this order, matching the text printed on a mismatch below.
  enum : int { kRefused, kStillRoot, kSiblingUnwritable, kStarted, kOtherMessage };
  // Expectations checked in the child would not reach the parent's test, so the child reports its
  // verdict only through its exit code.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Supplementary groups go first, then the group, then the user: once setuid drops root, the
    // other two calls would no longer be permitted.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(kStillRoot);
    // _exit skips destructors and atexit handlers, so the child runs none of the fixture's
    // teardown, which belongs to the parent.
    if (!(std::ofstream(sibling / "written by nobody") << "x")) ::_exit(kSiblingUnwritable);
    if (Start(request)) ::_exit(kStarted);
    const bool asExpected = callbacks.messages.size() == 1 &&
                            callbacks.messages[0].text == refusal &&
                            callbacks.messages[0].caption == "Error" && callbacks.log.empty();
    ::_exit(asExpected ? kRefused : kOtherMessage);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that did not exit normally, for example one that crashed, fails here with its raw
  // status.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kRefused)
      << "1: could not drop to nobody, 2: nobody cannot write the sibling folder, 3: the run "
         "started, 4: another message";
  // Back in the parent: the child's file in the sibling is visible, and out/ stays empty.
  EXPECT_TRUE(std::filesystem::exists(sibling / "written by nobody"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

}  // namespace
}  // namespace quarvix
