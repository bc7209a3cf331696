/*
 * Drives RunJob for one job at a time on the fake pipeline. Each test checks the return code, the
 * lines sent to the reporter and the stage state left behind. Every job shares the fixture's
 * JobState, settings and formats and reports to Recorder. Recorder keeps log lines under a mutex
 * and answers an abort by stopping the four stages. Tests swap single JobThreads entries for
 * wrappers that delay, fail or watch a stage.
 */
#include "engine/job_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/fake_pipeline.h"
#include "pipeline/job_state.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"

namespace quarvix {
namespace {

struct Recorder : JobReporter {
  std::mutex mutex;
  std::vector<std::string> lines;
  // Abort dereferences this, so it must point at the job's state before any job runs; SetUp sets
  // it.
  JobState* state = nullptr;

  // Log lines are kept; an abort stops the stages as the batch does.
  void Line(const LogEntry& entry) override {
    std::lock_guard lock(mutex);
    lines.push_back(entry.line);
  }
  void Progress(float) override {}
  void Abort() override {
    for (int s : {kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode})
      state->stages[s].StopAndWait(false);
  }

  // Has matches only at the start of a line, while Contains matches anywhere in it.
  bool Has(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  bool Contains(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

class JobControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.pool.Allocate());
    ResetSettings(settings);
    formats = FormatTables::Defaults();
    recorder.state = &state;
  }

  std::shared_ptr<StampJob> MakeJob() {
    auto job = std::make_shared<StampJob>();
    job->state = &state;
    job->description = std::make_shared<const JobDescription>(JobDescriptionFrom(settings));
    job->formats = &formats;
    job->reporter = &recorder;
    job->inputPath = "in.mp4";
    return job;
  }

  JobState state;
  AppSettings settings;
  FormatTables formats;
  Recorder recorder;
};

TEST_F(JobControllerTest, CompletePipelineSucceedsAndLeavesEveryStageIdle) {
  test::FakePipeline pipeline;
  // More frames than the pool holds, so the run finishes only if the encoder frees slots for the
  // decoder to reuse.
  pipeline.frames = 120;  // three times the pool
  EXPECT_EQ(RunJob(MakeJob(), pipeline.Threads()), 0u);
  for (const StageControl& stage : state.stages) EXPECT_FALSE(stage.IsRunning());
  // A clean run reports no line at all.
  EXPECT_TRUE(recorder.lines.empty());
}

// The writer samples the encode stage on entry, and it must already read as running even though
// the encoder sleeps 50 ms first. Otherwise the writer's loop would end at once and judge an
// encoder that had not begun.
TEST_F(JobControllerTest, TheWriterFindsTheEncodeStageRunningFromItsStart) {
  test::FakePipeline pipeline;
  JobThreads threads = pipeline.Threads();
  // An encoder slow to start: its writer must not take the idle stage for the end.
  threads.encode = [encode = threads.encode](StampJob& job) {
    test::FakePipeline::Sleep(50);
    return encode(job);
  };
  std::atomic<bool> sawRunning{false};
  threads.writer = [&sawRunning](StampJob& job) -> uint32_t {
    const StageControl& encode = job.state->stage(kStageEncode);
    sawRunning = encode.IsRunning();
    while (encode.IsRunning()) test::FakePipeline::Sleep(5);
    return encode.Completed() ? 0 : 12;
  };
  EXPECT_EQ(RunJob(MakeJob(), threads), 0u);
  EXPECT_TRUE(sawRunning);
  EXPECT_FALSE(state.stage(kStageEncode).IsRunning());
}

// A nonzero time-code exit fails the job before the decoder is started, and the checker's own line
// reaches the reporter.
TEST_F(JobControllerTest, RejectedFileFailsAtOnceWithTheCheckersReason) {
  test::FakePipeline pipeline;
  pipeline.timeCodesExit = 3;
  bool decoderStarted = false;
  JobThreads threads = pipeline.Threads();
  threads.decode = [&](StampJob&) {
    decoderStarted = true;
    return 0u;
  };
  EXPECT_EQ(RunJob(MakeJob(), threads), kEFail);
  EXPECT_FALSE(decoderStarted);
  EXPECT_TRUE(recorder.Has("<fake> is not MPEG4 format video file"));
}

// A check that passes with zero frames fails the job with a no-frames line instead of waiting for
// a frame 0 that never comes.
TEST_F(JobControllerTest, CheckWithoutFramesFailsInsteadOfWaitingForever) {
  test::FakePipeline pipeline;
  pipeline.frames = 0;
  EXPECT_EQ(RunJob(MakeJob(), pipeline.Threads()), kEFail);
  EXPECT_TRUE(recorder.Has("<in.mp4> has no video frames"));
}

// Two start-up failures: a probe that returns 1, and a decoder that exits 0 at once without
// delivering frame 0. Both fail the job.
TEST_F(JobControllerTest, ProbeFailureAndDecoderWithoutFrameZeroFail) {
  test::FakePipeline pipeline;
  JobThreads noProbe = pipeline.Threads();
  noProbe.probe = [](StampJob&) { return 1; };
  EXPECT_EQ(RunJob(MakeJob(), noProbe), kEFail);

  pipeline.decodeFailAfter = 0;
  pipeline.decodeExit = 0;  // ends "well" but never delivers frame 0
  EXPECT_EQ(RunJob(MakeJob(), pipeline.Threads()), kEFail);
}

// The encoder shows as running for 50 ms, then ends with an error code while 200 frames remain.
// The job fails with one plain line naming the encode step. The hex code is not shown, and the
// stages the abort stops add no decoding failure.
TEST_F(JobControllerTest, WorkerFailingDuringSupervisionSaysWhichStepFailedAndAborts) {
  test::FakePipeline pipeline;
  pipeline.frames = 200;
  // The encoder stops taking frames at once and reports a failure.
  JobThreads threads = pipeline.Threads();
  threads.encode = [](StampJob& job) -> uint32_t {
    job.state->stage(kStageEncode).SetRunning(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    job.state->stage(kStageEncode).SetRunning(false);
    return 0x80070070;
  };
  EXPECT_EQ(RunJob(MakeJob(), threads), kEFail);
  // In plain words with the file's name, once: the stages the abort ends say nothing more.
  EXPECT_TRUE(recorder.Has("in.mp4: not stamped, encoding failed"));
  EXPECT_FALSE(recorder.Contains("0x"));
  EXPECT_FALSE(recorder.Contains("decoding failed"));

  // The same end after the user's stop is a stop, not a failure.
  threads.stopRequested = [] { return true; };
  EXPECT_EQ(RunJob(MakeJob(), threads), kEFail);
  EXPECT_TRUE(recorder.Has("in.mp4: stopped by the user"));
}

// The encoder finishes at once, while the decoder's 1000 frames fill the pool and block. RunJob
// waits out its window before calling the end premature, so the job takes at least 50 passes of 20
// ms, which is 1000 ms.
TEST_F(JobControllerTest, EncoderEndingBeforeEarlierStagesIsCalledPrematureAfterItsWindow) {
  test::FakePipeline pipeline;
  pipeline.frames = 1000;  // the decoder fills the pool and waits for slots that never free
  pipeline.encodeEndsEarly = true;
  JobThreads threads = pipeline.Threads();
  // 50 passes of 20 ms instead of 200 ms: the window is 1 s rather than 10.
  threads.timings.supervisePass = std::chrono::milliseconds(20);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunJob(MakeJob(), threads), kEFail);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50 * 20));
  EXPECT_TRUE(
      recorder.Has("in.mp4: not stamped, the encoder ended before every frame was stamped"));
  // No line uses the word "failed": a premature end is reported in its own words, not as a stage
  // failure.
  EXPECT_FALSE(recorder.Contains("failed"));
  for (const StageControl& stage : state.stages) EXPECT_FALSE(stage.IsRunning());
}

// The controller starts the encoder only once frame 0 is stamped; a stop before that ends the
// file as stopped, with no encoder ever started.
TEST_F(JobControllerTest, StopBeforeFrameZeroIsStampedFailsTheFile) {
  test::FakePipeline pipeline;
  // The stamp stage sleeps 400 ms before frame 0, which gives the stopper thread time to stop
  // every stage first.
  pipeline.stampDelayMs = 400;
  JobThreads threads = pipeline.Threads();
  std::atomic<bool> encodeStarted = false;
  // Starts true, so the check below passes only if the wrapped stamp stage ran and left frame 0
  // unstamped.
  std::atomic<bool> frameZeroStamped = true;
  const auto encode = threads.encode;
  threads.encode = [&, encode](StampJob& job) {
    encodeStarted = true;
    return encode(job);
  };
  const auto stamp = threads.stamp;
  threads.stamp = [&, stamp](StampJob& job) {
    const uint32_t code = stamp(job);
    frameZeroStamped = job.state->pool.IsStamped(0);
    return code;
  };
  // Waits until the stamp stage runs, then stops the four stages the same way Recorder::Abort
  // does.
  std::thread stopper([&] {
    while (!state.stages[kStageStamp].IsRunning())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int s : {kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode})
      state.stages[s].StopAndWait(false);
  });
  const auto job = MakeJob();
  EXPECT_EQ(RunJob(job, threads), kEFail);
  stopper.join();
  // JobFailure gives the job's recorded status; its message is printed if the code is not
  // kStopped.
  EXPECT_EQ(JobFailure(*job).code, StatusCode::kStopped) << JobFailure(*job).message;
  EXPECT_FALSE(encodeStarted);
  EXPECT_FALSE(frameZeroStamped);
}

TEST_F(JobControllerTest, SpeedUpSetsTheFrameStep) {
  // speedUp with a factor of 5 must set the pool's frameStep to 5 by the time the encoder starts;
  // the step is read under the pool's lock.
  settings.speedUp = 1;
  settings.speedUpFactor = 5;
  int step = 0;
  test::FakePipeline pipeline;
  JobThreads threads = pipeline.Threads();
  auto encode = threads.encode;
  threads.encode = [&, encode](StampJob& job) {
    {
      std::lock_guard lock(job.state->pool.Lock());
      step = job.state->pool.frameStep;
    }
    return encode(job);
  };
  EXPECT_EQ(RunJob(MakeJob(), threads), 0u);
  EXPECT_EQ(step, 5);
}

}  // namespace
}  // namespace quarvix
