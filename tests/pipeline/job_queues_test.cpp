#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/encoded_queue.h"
#include "pipeline/frame_pool.h"
#include "pipeline/job_state.h"
#include "pipeline/stage_control.h"

namespace quarvix {
namespace {

class FramePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pool.Allocate());
    pool.ResetPool();
  }
  void Decode(int32_t n) {
    ASSERT_NE(pool.AcquireSlot(n), nullptr) << n;
    pool.MarkDecoded(n);
  }
  FramePool pool;
};

TEST_F(FramePoolTest, SlotsCycleFreeDecodedStampedFree) {
  pool.owner = kOwnerJob;
  uint8_t* buffer = pool.AcquireSlot(7);
  ASSERT_NE(buffer, nullptr);
  EXPECT_FALSE(pool.IsDecoded(7));
  EXPECT_EQ(pool.BufferOf(7), nullptr);
  pool.MarkDecoded(7);
  EXPECT_TRUE(pool.IsDecoded(7));
  EXPECT_FALSE(pool.IsStamped(7));
  EXPECT_EQ(pool.BufferOf(7), buffer);
  pool.MarkStamped(7);
  EXPECT_TRUE(pool.IsStamped(7));
  pool.MarkFree(7);
  EXPECT_FALSE(pool.IsDecoded(7));
  EXPECT_FALSE(pool.IsStamped(7));
  // The freed slot is the first free one again.
  EXPECT_EQ(pool.AcquireSlot(8), buffer);
}

TEST_F(FramePoolTest, JobGetsNothingWhileEverySlotHoldsAFrame) {
  pool.owner = kOwnerJob;
  for (int n = 0; n < kFrameSlots; ++n) Decode(n);
  EXPECT_EQ(pool.AcquireSlot(40), nullptr);
  pool.MarkStamped(3);
  EXPECT_EQ(pool.AcquireSlot(40), nullptr);
  pool.MarkFree(3);
  EXPECT_NE(pool.AcquireSlot(40), nullptr);
}

TEST_F(FramePoolTest, PreviewEvictsTheLeastRecentlyDecodedFrameAwayFromTheWantedOne) {
  pool.owner = kOwnerPreview;
  for (int n = 0; n < kFrameSlots; ++n) Decode(100 + n);
  pool.wantedFrame = 139;
  uint8_t* oldest = pool.BufferOf(100);
  EXPECT_EQ(pool.AcquireSlot(500), oldest);
  EXPECT_FALSE(pool.IsDecoded(100));

  // The oldest frame is within two of the wanted one: nothing may go, and asking for the wanted
  // frame itself renews that slot so it is not the oldest any more.
  pool.ResetPool();
  pool.owner = kOwnerPreview;
  for (int n = 0; n < kFrameSlots; ++n) Decode(n);
  pool.wantedFrame = 1;
  EXPECT_EQ(pool.AcquireSlot(500), nullptr);
  const uint32_t before = pool.slots[0].sequence;
  EXPECT_EQ(pool.AcquireSlot(1), nullptr);
  EXPECT_GT(pool.slots[0].sequence, before);
}

TEST_F(FramePoolTest, DropSkippedFreesOnlyFramesBetweenTheSteps) {
  pool.owner = kOwnerJob;
  pool.frameStep = 3;
  for (int n = 0; n <= 10; ++n) Decode(n);
  pool.DropSkipped(9);
  for (int n = 0; n <= 10; ++n) {
    const bool kept = n % 3 == 0 || n >= 9;
    EXPECT_EQ(pool.IsDecoded(n), kept) << n;
  }
}

TEST_F(FramePoolTest, ResetKeepsOwnerHeightAndBase) {
  pool.owner = kOwnerJob;
  pool.SetFrameSize(1920, 1080);
  pool.SetStreamInfo(30000, 1001, true);
  pool.frameIndexBase = 4;
  pool.frameStep = 5;
  Decode(0);
  pool.ResetPool();
  EXPECT_EQ(pool.owner, kOwnerJob);
  EXPECT_EQ(pool.height, 1080u);
  EXPECT_EQ(pool.frameIndexBase, 4);
  EXPECT_EQ(pool.width, 0u);
  EXPECT_EQ(pool.frameStep, 1);
  EXPECT_EQ(pool.rateNumerator, 60000u);
  EXPECT_EQ(pool.rateDenominator, 2002u);
  EXPECT_FALSE(pool.streamInfoSet);
  EXPECT_FALSE(pool.IsDecoded(0));
}

// A slot holds a whole picture of the job's size, whatever slot it is and however often it is
// reused; it takes memory only once a picture comes, and grows only for a larger picture.
TEST_F(FramePoolTest, SlotsAreSizedToThePictures) {
  pool.owner = kOwnerJob;
  EXPECT_EQ(pool.BufferBytes(), 0u);
  const struct {
    uint32_t width, height;
    size_t slotBytes;  // each slot's buffer afterwards
  } kSizes[] = {
      {1920, 1080, I420Size(1920, 1080)},
      {640, 360, I420Size(1920, 1080)},  // smaller pictures reuse the larger buffers
      {3841, 2161, I420Size(3841, 2161)},
  };
  int32_t frame = 0;
  for (const auto& size : kSizes) {
    SCOPED_TRACE(size.width);
    pool.SetFrameSize(size.width, size.height);
    for (int i = 0; i < 3; ++i, ++frame) {
      uint8_t* buffer = pool.AcquireSlot(frame);
      ASSERT_NE(buffer, nullptr);
      // The whole picture, first and last byte: the sanitizer sees a buffer too small.
      std::memset(buffer, 0x80, I420Size(size.width, size.height));
      pool.MarkDecoded(frame);
    }
    EXPECT_EQ(pool.BufferBytes(), 3 * size.slotBytes);
    for (int32_t n = frame - 3; n < frame; ++n) pool.MarkFree(n);
  }
  // Before any size is known a slot takes the largest picture.
  pool.ResetPool();
  for (int32_t n = 0; n < 4; ++n) Decode(n);
  EXPECT_EQ(pool.BufferBytes(), 4 * kSlotBytes);
  pool.ReleaseBuffers();
  EXPECT_EQ(pool.BufferBytes(), 0u);
  EXPECT_FALSE(pool.IsDecoded(0));
  Decode(0);
  EXPECT_EQ(pool.BufferBytes(), kSlotBytes);
}

TEST(FramePoolSize, PicturesBeyondASlotAreRefused) {
  EXPECT_TRUE(FitsSlot(4096, 2160));
  EXPECT_TRUE(FitsSlot(1921, 1081));
  EXPECT_FALSE(FitsSlot(4096, 2161));
  EXPECT_FALSE(FitsSlot(7680, 4320));
  EXPECT_FALSE(FitsSlot(0, 1080));
  EXPECT_EQ(I420Size(1920, 1080), 3110400u);
  EXPECT_EQ(I420Size(3, 3), 9u + 2 * 4u);
}

// Up to 1440p the decoder keeps its full lead; at 4K the waiting pictures stay within 40 MB.
TEST(FramePoolSize, TheDecodersLeadShrinksOnlyForLargePictures) {
  struct Case {
    uint32_t width, height;
    int waiting;
  };
  for (const Case& c :
       {Case{1920, 1080, 6}, Case{1080, 1920, 6}, Case{2560, 1440, 6}, Case{3840, 2160, 3},
        Case{4096, 2160, 3}, Case{16000, 552, 3}, Case{0, 0, 6}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int waiting = WaitingFramesBeyondStep(c.width, c.height);
    EXPECT_EQ(waiting, c.waiting);
    EXPECT_LE(waiting * I420Size(c.width, c.height), size_t{40} << 20);
  }
}

TEST(EncodedQueue, KeepsOrderAcrossGrowthAndRefusesOversizedPictures) {
  EncodedQueue queue;
  std::vector<uint8_t> out;
  EXPECT_FALSE(queue.Take(out));
  // Interleave puts and takes so the ring wraps before it grows.
  int next = 0, expected = 0;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 7; ++i) {
      const uint8_t bytes[3] = {uint8_t(next), uint8_t(next >> 8), 0x42};
      ASSERT_TRUE(queue.Put(bytes, 1 + next % 3));
      ++next;
    }
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(queue.Take(out));
      ASSERT_EQ(out.size(), size_t(1 + expected % 3));
      EXPECT_EQ(out[0], uint8_t(expected));
      ++expected;
    }
  }
  while (queue.Take(out)) ++expected;
  EXPECT_EQ(expected, next);
  EXPECT_EQ(queue.PutCount(), uint32_t(next));

  std::vector<uint8_t> huge(kEncodedElementBytes + 1);
  EXPECT_FALSE(queue.Put(huge.data(), huge.size()));
  EXPECT_TRUE(queue.Put(huge.data(), kEncodedElementBytes));
  queue.SetExpectedFrames(300);
  queue.ResetQueue();
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_EQ(queue.PutCount(), 0u);
  EXPECT_EQ(queue.ExpectedFrames(), 0u);
}

TEST(StageControl, StopAndWaitWaitsForTheStageToEnd) {
  StageControl stage;
  stage.StopAndWait(true);  // idle: returns at once and sets the value
  EXPECT_TRUE(stage.IsRunning());
  EXPECT_FALSE(stage.StopRequested());

  std::thread worker([&] {
    while (!stage.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stage.SetRunning(false);
  });
  stage.StopAndWait(false);
  worker.join();
  EXPECT_FALSE(stage.IsRunning());
  EXPECT_FALSE(stage.StopRequested());

  stage.RequestStop();  // not running: no request
  EXPECT_FALSE(stage.StopRequested());
}

TEST(JobSignal, AWaiterWakesOnTheChangeItWaitsFor) {
  // Every slot state change and stop request reaches a waiter at once: the wait below would
  // otherwise last its whole minute.
  JobState state;
  ASSERT_TRUE(state.pool.Allocate());
  state.pool.owner = kOwnerJob;
  StageControl& encode = state.stage(kStageEncode);
  encode.SetRunning(true);
  const auto start = std::chrono::steady_clock::now();
  std::thread producer([&] {
    for (int32_t n = 0; n < 200; ++n) {
      state.pool.AcquireSlot(n);
      state.pool.MarkDecoded(n);
      state.pool.MarkStamped(n);
      while (!state.signal.WaitFor([&] { return !state.pool.IsStamped(n); },
                                   std::chrono::minutes(1))) {
      }
    }
    encode.RequestStop();
  });
  int taken = 0;
  for (int32_t n = 0;; ++n) {
    ASSERT_TRUE(
        state.signal.WaitFor([&] { return state.pool.IsStamped(n) || encode.StopRequested(); },
                             std::chrono::minutes(1)));
    if (!state.pool.IsStamped(n)) break;
    state.pool.MarkFree(n);
    ++taken;
  }
  producer.join();
  EXPECT_EQ(taken, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(StageControl, ARunningStageEndsCompletedOnlyWhenItSaysSo) {
  StageControl stage;
  {
    RunningStage running(stage);
    EXPECT_TRUE(stage.IsRunning());
  }
  EXPECT_FALSE(stage.IsRunning());
  EXPECT_FALSE(stage.Completed()) << "an early return is not the end of the data";
  {
    RunningStage running(stage);
    EXPECT_FALSE(stage.Completed());
    running.Complete();
  }
  EXPECT_TRUE(stage.Completed());
  stage.StopAndWait(false);
  EXPECT_FALSE(stage.Completed());
}

}  // namespace
}  // namespace quarvix
