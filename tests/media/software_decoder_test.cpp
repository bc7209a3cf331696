/*
 * Tests the software decoder on generated clips. OpenUnits reads a clip's access units through the
 * job's MP4 check and file reader. DecodeAccessUnits then decodes them, either into the suite's
 * shared FramePool or into a slot callback that stops giving slots. DecodeIntoPool runs the
 * decoder on its own thread while the test thread takes frames out of the pool in order, so a clip
 * with more frames than slots still finishes. The pool is allocated once for the suite and reset
 * before each test and before each case.
 */
#include "media/software_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "mp4/check_video_file.h"
#include "mp4/presentation_times.h"
#include "pipeline/access_unit_feed.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/frame_pool.h"
#include "pipeline/job_state.h"
#include "pipeline/stage_control.h"
#include "platform/input_file.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

// A clip's access units as the job's demultiplexer reads them, and its samples' times.
struct Units {
  // Kept on the heap so its address stays the same when Units is returned or reassigned, since the
  // reader that OpenUnits builds from *state may hold on to it.
  std::unique_ptr<JobState> state = std::make_unique<JobState>();
  DecoderInput input;
};

// If the file check fails, input keeps its defaults (no times, zero size) but the reader is still
// installed; the missing-file case relies on that reader giving no units.
Units OpenUnits(const std::filesystem::path& path, DecoderCallbacks& callbacks) {
  Units units;
  std::string message;
  const auto input = InputFile::Open(path);
  if (CheckVideoFile(units.state->mp4, input, path, kJobLoad, 0, message) == kCheckOk) {
    // The width and height are read only after a passing check, so VideoTrack() is not reached for
    // a file the check refused.
    units.input.times = SampleTimesFromFirst(units.state->mp4);
    units.input.width = units.state->mp4.VideoTrack()->width;
    units.input.height = units.state->mp4.VideoTrack()->height;
  }
  callbacks.readAccessUnit = FileAccessUnitReader(*units.state, input, {});
  return units;
}

// What DecodeIntoPool saw: the decoder report's two flags, plus per-frame values from the drain
// loop and the frameTime callback.
struct Decoded {
  bool started = false;
  bool reachedEnd = false;
  std::vector<int> indices;         // FrameIndexFromLuma of each delivered frame, in delivery order
  std::vector<int> numbers;         // the frame numbers they were delivered as
  int whiteLevel = 0;               // mean luma of the band's always-white block, first frame
  int blackLevel = 0;               // and of its always-black block
  std::vector<int64_t> times;       // each delivered frame's time, 100 ns units
  std::vector<int64_t> tableTimes;  // the track's display times
};

// Mean luma of one of 16 equal columns in the band from 75% to 80% of the height, inset by
// width/64 on each side, reading rows of exactly width bytes. For 320 x 240 and block 0: rows 180
// to 191 and columns 5 to 14, so 120 pixels are averaged.
int BlockMean(const uint8_t* luma, int width, int height, int block) {
  const int y0 = height * 75 / 100;
  const int y1 = height * 80 / 100;
  const int x0 = block * width / 16 + width / 64;
  const int x1 = (block + 1) * width / 16 - width / 64;
  int64_t sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += luma[static_cast<size_t>(y) * width + x];
  return static_cast<int>(sum / ((y1 - y0) * (x1 - x0)));
}

// Decodes like a job's decode thread into a real pool, with this thread taking the frames out
// in order as the stamp and encode stages would, so that more frames than slots pass through.
Decoded DecodeIntoPool(FramePool& pool, const std::filesystem::path& path, int width, int height) {
  Decoded out;
  // Both the slot wait and the decoder's stop check poll this stage, but nothing here requests a
  // stop, so a run ends only when the clip ends.
  StageControl decode;
  decode.SetRunning(true);
  DecoderCallbacks callbacks;
  // Polls every 2 ms until slot n is free, because the drain loop below frees slots only after
  // reading them; it returns null only once a stop is requested.
  callbacks.acquireSlot = [&](int32_t n) -> uint8_t* {
    while (!decode.StopRequested()) {
      if (uint8_t* slot = pool.AcquireSlot(n)) return slot;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
  };
  callbacks.frameTime = [&](int32_t, int64_t time) { out.times.push_back(time); };
  // Marking the frame decoded is what releases the drain loop's wait for frame n.
  callbacks.frameDone = [&](int32_t n) { pool.MarkDecoded(n); };
  const Units units = OpenUnits(path, callbacks);
  out.tableTimes = units.input.times;
  // Sorted into display order so it can be compared with the order in which frameTime reports
  // pictures, which for B-frame clips differs from sample order.
  std::sort(out.tableTimes.begin(), out.tableTimes.end());
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    const DecodeReport report =
        DecodeAccessUnits(units.input, callbacks, [&] { return decode.StopRequested(); });
    out.started = report.started;
    out.reachedEnd = report.reachedEnd;
    done = true;
  });
  // Takes frames 0, 1, 2 and so on in order, sleeping until frame n is decoded or the decoder
  // thread is done. The second IsDecoded check catches a frame marked just before done was set, so
  // the loop stops only when n is still undecoded after the decoder ended.
  for (int32_t n = 0;; ++n) {
    while (!pool.IsDecoded(n) && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!pool.IsDecoded(n)) break;
    const uint8_t* luma = pool.BufferOf(n);
    out.indices.push_back(FrameIndexFromLuma(luma, width, height));
    out.numbers.push_back(n);
    if (n == 0) {
      out.whiteLevel = BlockMean(luma, width, height, 0);
      out.blackLevel = BlockMean(luma, width, height, 15);
    }
    // Freeing the slot lets acquireSlot hand it to a later frame, which is how the 50-frame case
    // passes through a pool with fewer slots.
    pool.MarkFree(n);
  }
  // Joined before returning, so the report fields are final and no lambda still refers to the
  // locals.
  decoder.join();
  return out;
}

std::vector<int> Iota(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

class SoftwareDecoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pool_ = new FramePool;
    ASSERT_TRUE(pool_->Allocate());
    pool_->owner = kOwnerJob;
  }
  static void TearDownTestSuite() {
    delete pool_;
    pool_ = nullptr;
  }
  void SetUp() override { pool_->ResetPool(); }

  static FramePool* pool_;
  TempDir dir_;
};
FramePool* SoftwareDecoder::pool_ = nullptr;

// Eight frames unless the change says otherwise.
ClipOptions Clip(auto change) {
  ClipOptions clipOptions;
  clipOptions.frames = 8;
  change(clipOptions);
  return clipOptions;
}

TEST_F(SoftwareDecoder, DeliversEveryFormatAsLimitedRangeI420InOutputOrder) {
  const struct {
    const char* name;
    ClipOptions clipOptions;
  } cases[] = {
      {"b_frames_more_than_slots", Clip([](ClipOptions& s) {
         s.frames = 50;
         s.bFrames = 3;
       })},
      {"full_range", Clip([](ClipOptions& s) { s.fullRange = true; })},
      {"yuv422p", Clip([](ClipOptions& s) { s.pixelFormat = "yuv422p"; })},
      {"yuv420p10le", Clip([](ClipOptions& s) { s.pixelFormat = "yuv420p10le"; })},
      {"hd", Clip([](ClipOptions& s) {
         s.width = 1920;
         s.height = 1080;
         s.frames = 3;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / (std::string(c.name) + ".mp4");
    std::string error;
    ASSERT_TRUE(GenerateClip(path, c.clipOptions, &error)) << error;
    // Reset per case, since SetUp runs once per test and not once per loop pass.
    pool_->ResetPool();
    const Decoded d = DecodeIntoPool(*pool_, path, c.clipOptions.width, c.clipOptions.height);
    EXPECT_TRUE(d.started && d.reachedEnd);
    // Indices 0 to frames-1 show display order; numbers 0 to frames-1 show the frames were
    // delivered with consecutive frame numbers.
    EXPECT_EQ(d.indices, Iota(c.clipOptions.frames));
    EXPECT_EQ(d.numbers, Iota(c.clipOptions.frames));
    // Each picture at its own sample's time, B-frames reordered.
    EXPECT_EQ(d.times, d.tableTimes);
    // Limited range whatever the source: white near 235, black near 16.
    EXPECT_NEAR(d.whiteLevel, 235, 6);
    EXPECT_NEAR(d.blackLevel, 16, 6);
  }
}

TEST_F(SoftwareDecoder, EndsWhenNoSlotComesOrAStopIsAsked) {
  ClipOptions clipOptions;
  clipOptions.frames = 20;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir_ / "clip.mp4", clipOptions, &error)) << error;
  int done = 0;
  DecoderCallbacks callbacks;
  // Frames 0 to 4 get a real pool slot; from frame 5 on, the callback returns null as if no slot
  // came.
  callbacks.acquireSlot = [&](int32_t n) { return n < 5 ? pool_->AcquireSlot(n) : nullptr; };
  callbacks.frameDone = [&](int32_t) { ++done; };
  Units units = OpenUnits(dir_ / "clip.mp4", callbacks);
  DecodeReport report = DecodeAccessUnits(units.input, callbacks, {});
  EXPECT_TRUE(report.started);
  EXPECT_FALSE(report.reachedEnd);
  EXPECT_EQ(done, 5);

  // A stop request ends it before the first picture.
  done = 0;
  // Reopened so the second run starts from the first unit with a fresh state and reader; OpenUnits
  // replaces only readAccessUnit, so the counting callbacks stay.
  units = OpenUnits(dir_ / "clip.mp4", callbacks);
  // The stop check is true from the start.
  report = DecodeAccessUnits(units.input, callbacks, [] { return true; });
  EXPECT_FALSE(report.reachedEnd);
  EXPECT_EQ(done, 0);
}

TEST_F(SoftwareDecoder, RefusesFilesItCannotDecodeIntoASlot) {
  ClipOptions big;
  big.width = 4112;
  big.height = 2160;
  big.frames = 1;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir_ / "big.mp4", big, &error)) << error;
  int done = 0;
  DecoderCallbacks callbacks;
  callbacks.acquireSlot = [&](int32_t n) { return pool_->AcquireSlot(n); };
  callbacks.frameDone = [&](int32_t) { ++done; };
  Units units = OpenUnits(dir_ / "big.mp4", callbacks);
  DecodeReport report = DecodeAccessUnits(units.input, callbacks, {});
  EXPECT_FALSE(report.reachedEnd);
  EXPECT_EQ(report.firstError, "the picture is larger than the frame pool takes");
  // No units at all: the end at once, without a picture.
  units = OpenUnits(dir_ / "missing.mp4", callbacks);
  report = DecodeAccessUnits(units.input, callbacks, {});
  EXPECT_TRUE(report.reachedEnd);
  EXPECT_EQ(report.framesDelivered, 0);
  // done adds up both runs: the refused big picture finished no frame, and neither did the empty
  // input.
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace quarvix::test
