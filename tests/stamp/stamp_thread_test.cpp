#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/stages/stamp.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/job_recorder.h"

namespace quarvix {
namespace {

constexpr uint8_t kGrey = 100;

// A job over small frames of a 30000/1001 clip that starts on Christmas 2020 at 21:50:38.
class StampThreadTest : public ::testing::Test {
 public:
  StampThreadTest() : shared(std::make_unique<JobState>()), formats(FormatTables::Defaults()) {
    ResetSettings(settings);
    settings.timeStamp.posY = 150;
    EXPECT_TRUE(shared->pool.Allocate());
    job.state = shared.get();
    job.formats = &formats;
    job.decodedWidth = job.outputWidth = kWidth;
    job.decodedHeight = job.outputHeight = kHeight;
  }

  // What the job does before its threads start: pool and parsed file reset and filled.
  void StartJob(int frames, bool progressive, int frameStep = 1) {
    job.description = std::make_shared<const JobDescription>(JobDescriptionFrom(settings));
    FramePool& pool = shared->pool;
    pool.ResetPool();
    pool.owner = kOwnerJob;
    pool.SetFrameSize(job.decodedWidth, job.decodedHeight);
    pool.SetStreamInfo(30000, 1001, progressive);
    pool.frameStep = frameStep;
    Mp4File& mp4 = shared->mp4;
    mp4.Reset();
    mp4.startTime = {2020, 12, 25, 21, 50, 38, 0};
    mp4.videoTimescale = 30000;
    mp4.averageFrameDuration = 1001;
    // Interlaced clips hold two samples per frame.
    mp4.decodeTimes.AddRun(0, frames * (progressive ? 1 : 2), 1001);
    mp4.tracks.emplace_back();
    mp4.videoTrack_ = 0;
    pool.totalFrames = frames;
  }

  // Decodes frame n as a flat grey picture; false when no slot is free.
  bool Decode(int32_t n) {
    std::lock_guard lock(shared->pool.Lock());
    uint8_t* buffer = shared->pool.AcquireSlot(n);
    if (!buffer) return false;
    std::fill_n(buffer, I420Size(kWidth, kHeight), kGrey);
    shared->pool.MarkDecoded(n);
    return true;
  }

  // Whether the luma of frame n carries ink (anything but the flat grey).
  bool Stamped(int32_t n) {
    std::lock_guard lock(shared->pool.Lock());
    const uint8_t* luma = shared->pool.BufferOf(n);
    return luma && std::any_of(luma, luma + kWidth * kHeight, [](uint8_t y) { return y != kGrey; });
  }

  // Decodes `frames` frames (at most the 40 slots), then runs the stamp thread to its end.
  uint32_t RunOverDecodedFrames(int frames) {
    for (int32_t n = 0; n < frames; ++n) EXPECT_TRUE(Decode(n));
    shared->stage(kStageDecode).SetRunning(true);
    shared->stage(kStageDecode).Finish(true);
    return StampThread(job);
  }

  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 240;
  std::unique_ptr<JobState> shared;
  AppSettings settings;
  FormatTables formats;
  StampJob job;
};

TEST_F(StampThreadTest, AStampOutsideThePictureIsSaidOncePerFile) {
  job.inputPath = "clip.mp4";
  const struct {
    uint32_t timeY;
    const char* line;  // nullptr: nothing to say
  } cases[] = {
      {150, nullptr},
      {220, "The time stamp at 64,220 lies partly outside the 320 x 240 picture of clip.mp4."},
      {960, "The time stamp at 64,960 lies outside the 320 x 240 picture of clip.mp4."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeY);
    settings.timeStamp.posY = c.timeY;
    settings.dateStamp.enabled = 0;
    test::JobRecorder lines;
    job.reporter = &lines;
    StartJob(10, true);
    EXPECT_EQ(RunOverDecodedFrames(10), 0u);
    EXPECT_EQ(lines.Lines(),
              c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    job.reporter = nullptr;
  }
}

TEST_F(StampThreadTest, StampsAndMarksEveryFrameAndKeepsTheFirstAndLastTimes) {
  StartJob(40, true);
  EXPECT_EQ(RunOverDecodedFrames(40), 0u);
  for (int32_t n = 0; n < 40; ++n) {
    EXPECT_TRUE(shared->pool.IsStamped(n)) << n;
    EXPECT_TRUE(Stamped(n)) << n;
  }
  EXPECT_FALSE(shared->stage(kStageStamp).IsRunning());
  EXPECT_EQ(job.firstFrameTime.tm_year, 120);
  EXPECT_EQ(job.firstFrameTime.tm_mday, 25);
  EXPECT_EQ(job.firstFrameTime.tm_wday, 5);
  EXPECT_EQ(job.firstFrameTime.tm_sec, 38);
  // Frame 39 at 39 x 1001 / 30000 s: still within 21:50:39.
  EXPECT_EQ(job.lastFrameTime.tm_sec, 39);
}

TEST_F(StampThreadTest, InterlacedFramesTakeTheTimeOfEverySecondSample) {
  struct Case {
    bool progressive;
    int lastSecond;  // of frame 39: sample 39 or 78
  } cases[] = {{true, 39}, {false, 40}};
  for (const Case& c : cases) {
    StartJob(40, c.progressive);
    EXPECT_EQ(RunOverDecodedFrames(40), 0u);
    EXPECT_EQ(job.lastFrameTime.tm_sec, c.lastSecond) << c.progressive;
  }
}

TEST_F(StampThreadTest, BothStampsDisabledOnlyMarksTheFrames) {
  settings.dateStamp.enabled = 0;
  settings.timeStamp.enabled = 0;
  StartJob(20, true);
  job.firstFrameTime.tm_year = 99;  // left from an earlier file
  EXPECT_EQ(RunOverDecodedFrames(20), 0u);
  for (int32_t n = 0; n < 20; ++n) {
    EXPECT_TRUE(shared->pool.IsStamped(n));
    EXPECT_FALSE(Stamped(n));
  }
  EXPECT_EQ(job.firstFrameTime.tm_year, 0);
  EXPECT_EQ(job.lastFrameTime.tm_year, 0);
  EXPECT_EQ(job.lastFrameTime.tm_mday, 0);
}

TEST_F(StampThreadTest, SpeedUpStampsEveryFifthFrameAndMarksThemAll) {
  StartJob(12, true, 5);
  EXPECT_EQ(RunOverDecodedFrames(12), 0u);
  for (int32_t n = 0; n < 12; ++n) {
    EXPECT_TRUE(shared->pool.IsStamped(n)) << n;
    EXPECT_EQ(Stamped(n), n % 5 == 0) << n;
  }
  // The last frame time is that of frame 10, the last one stamped.
  EXPECT_EQ(job.lastFrameTime.tm_sec, 38);
}

TEST_F(StampThreadTest, StampsAreDrawnInOutputPixelsWhateverTheSourceSize) {
  // Every decoder delivers its pictures scaled to the output size (here half the source's), so
  // the position is one of the output picture, on any back end.
  settings.hwDecode = 1;
  settings.accelMode = kAccelNvidia;
  settings.timeStamp.enabled = 0;
  job.decodedWidth = 2 * kWidth;
  job.decodedHeight = 2 * kHeight;
  StartJob(1, true);
  EXPECT_EQ(RunOverDecodedFrames(1), 0u);
  std::lock_guard lock(shared->pool.Lock());
  const uint8_t* frame = shared->pool.BufferOf(0);
  // The date stamp set at (64, 64): its outermost ring on row 64, the first column a slant
  // margin further right.
  int firstRow = kHeight, firstColumn = kWidth;
  for (uint32_t row = 0; row < kHeight; ++row)
    for (uint32_t column = 0; column < kWidth; ++column)
      if (frame[row * kWidth + column] != kGrey) {
        firstRow = std::min<int>(firstRow, row);
        firstColumn = std::min<int>(firstColumn, column);
      }
  EXPECT_EQ(firstRow, 64);
  EXPECT_GE(firstColumn, 64);
  EXPECT_LE(firstColumn, 72);
  // The chroma planes of the output size only turn toward neutral grey, and only under the stamp.
  const uint32_t chromaWidth = kWidth / 2, chromaHeight = kHeight / 2;
  const uint8_t* chroma = frame + kWidth * kHeight;
  for (uint32_t i = 0; i < 2 * chromaWidth * chromaHeight; ++i) {
    if (chroma[i] == kGrey) continue;
    const int row = int(i / chromaWidth % chromaHeight), column = int(i % chromaWidth);
    ASSERT_TRUE(chroma[i] > kGrey && chroma[i] <= 128 && 2 * row + 1 >= firstRow &&
                2 * column + 1 >= firstColumn)
        << "chroma sample " << column << "," << row << " of plane "
        << i / (chromaWidth * chromaHeight);
  }
}

TEST_F(StampThreadTest, DecodingCutShortIsNotTheEndOfTheVideo) {
  // A decoder that was stopped (or failed) ends without completing: the frames after it may
  // exist, so the stamp thread fails instead of telling the encoder the video is over.
  StartJob(10, true);
  for (int32_t n = 0; n < 3; ++n) Decode(n);
  StageControl& decode = shared->stage(kStageDecode);
  decode.SetRunning(true);
  decode.Finish(false);
  EXPECT_EQ(StampThread(job), kEFail);
  EXPECT_TRUE(shared->pool.IsStamped(2));
  EXPECT_FALSE(shared->stage(kStageStamp).Completed());
}

TEST_F(StampThreadTest, AStopWhileWaitingEndsWithFailure) {
  StartJob(10, true);
  shared->stage(kStageDecode).SetRunning(true);  // frames may still come
  for (int32_t n = 0; n < 3; ++n) Decode(n);
  uint32_t exitCode = 0;
  std::thread stamp([&] { exitCode = StampThread(job); });
  while (!shared->pool.IsStamped(2)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  shared->stage(kStageStamp).RequestStop();
  stamp.join();
  EXPECT_EQ(exitCode, kEFail);
  EXPECT_FALSE(shared->stage(kStageStamp).IsRunning());
  EXPECT_FALSE(shared->pool.IsStamped(3));
  EXPECT_EQ(job.lastFrameTime.tm_year, 120);
}

// A decoder and an encoder thread around the real stamp thread and frame pool: the decoder
// fills free slots, the encoder takes stamped frames in order and frees them. With `stopAt`
// the stages are stopped once the encoder has taken that many frames.
struct Pipeline {
  explicit Pipeline(StampThreadTest& test, JobState& shared) : test(test), shared(shared) {}

  void Run(int frames, int stopAt) {
    StageControl& decodeStage = shared.stage(kStageDecode);
    StageControl& stampStage = shared.stage(kStageStamp);
    decodeStage.SetRunning(true);
    std::thread decoder([&] {
      for (int32_t n = 0; n < frames && !decodeStage.StopRequested(); ++n) {
        while (!test.Decode(n) && !decodeStage.StopRequested())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      decodeStage.Finish(!decodeStage.StopRequested());
    });
    std::thread stamper([&] { exitCode = StampThread(test.job); });
    std::thread encoder([&] {
      // The stamp thread sets its flag at start; wait for it before reading it as "more to come".
      while (!stampStage.IsRunning() && !shared.pool.IsStamped(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int32_t n = 0;; ++n) {
        while (!shared.pool.IsStamped(n)) {
          if (!stampStage.IsRunning() && !shared.pool.IsStamped(n)) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!test.Stamped(n)) ++unstamped;
        shared.pool.MarkFree(n);
        taken.push_back(n);
        if (int(taken.size()) == stopAt) {
          stampStage.RequestStop();
          decodeStage.RequestStop();
        }
      }
    });
    decoder.join();
    stamper.join();
    encoder.join();
  }

  StampThreadTest& test;
  JobState& shared;
  uint32_t exitCode = 0;
  std::vector<int32_t> taken;
  int unstamped = 0;
};

TEST_F(StampThreadTest, RunsBetweenADecoderAndAnEncoder) {
  struct Case {
    int frames;
    int stopAt;
    uint32_t exitCode;
  } cases[] = {{300, 0, 0u}, {300, 120, kEFail}};
  for (const Case& c : cases) {
    StartJob(c.frames, true);
    Pipeline pipeline(*this, *shared);
    pipeline.Run(c.frames, c.stopAt);
    EXPECT_EQ(pipeline.exitCode, c.exitCode);
    const size_t expected = c.stopAt ? size_t(c.stopAt) : size_t(c.frames);
    // After a stop the frames already stamped may still be taken, never more than were decoded.
    ASSERT_GE(pipeline.taken.size(), expected);
    ASSERT_LE(pipeline.taken.size(), c.stopAt ? expected + kFrameSlots : expected);
    for (size_t i = 0; i < pipeline.taken.size(); ++i) ASSERT_EQ(pipeline.taken[i], int32_t(i));
    EXPECT_EQ(pipeline.unstamped, 0);
    EXPECT_FALSE(shared->stage(kStageStamp).IsRunning());
    shared->stage(kStageStamp).StopAndWait(false);
    shared->stage(kStageDecode).StopAndWait(false);
  }
}

}  // namespace
}  // namespace quarvix
