#include "media/software_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "pipeline/decoder_callbacks.h"
#include "pipeline/frame_pool.h"
#include "pipeline/stage_control.h"
#include "platform/input_file.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

struct Decoded {
  int result = -1;
  std::vector<int> indices;  // FrameIndexFromLuma of each delivered frame, in delivery order
  std::vector<int> numbers;  // the frame numbers they were delivered as
  int whiteLevel = 0;        // mean luma of the band's always-white block, first frame
  int blackLevel = 0;        // and of its always-black block
};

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
  StageControl decode;
  decode.SetRunning(true);
  DecoderCallbacks callbacks;
  callbacks.acquireSlot = [&](int32_t n) -> uint8_t* {
    while (!decode.StopRequested()) {
      if (uint8_t* slot = pool.AcquireSlot(n)) return slot;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
  };
  callbacks.frameDone = [&](int32_t n) { pool.MarkDecoded(n); };
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    out.result = DecodeVideo(InputFile::Open(path), 0, callbacks, [&] {
                   return decode.StopRequested();
                 }).code;
    done = true;
  });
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
    pool.MarkFree(n);
  }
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
    pool_->ResetPool();
    const Decoded d = DecodeIntoPool(*pool_, path, c.clipOptions.width, c.clipOptions.height);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.indices, Iota(c.clipOptions.frames));
    EXPECT_EQ(d.numbers, Iota(c.clipOptions.frames));
    // Limited range whatever the source: white near 235, black near 16.
    EXPECT_NEAR(d.whiteLevel, 235, 6);
    EXPECT_NEAR(d.blackLevel, 16, 6);
  }
}

TEST_F(SoftwareDecoder, SingleFrameModeDeliversJustTheAskedFrame) {
  ClipOptions clipOptions;
  clipOptions.fpsNum = 30000;
  clipOptions.fpsDen = 1001;
  clipOptions.frames = 60;
  clipOptions.gop = 12;
  clipOptions.bFrames = 2;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir_ / "preview.mp4", clipOptions, &error)) << error;
  for (int32_t wanted : {0, 1, 37, 48, 59}) {
    SCOPED_TRACE(wanted);
    pool_->ResetPool();
    std::vector<int32_t> delivered;
    uint32_t sizeW = 0, sizeH = 0;
    DecoderCallbacks callbacks;
    callbacks.firstFrame = wanted;
    callbacks.singleFrame = 1;
    callbacks.setFrameSize = [&](uint32_t w, uint32_t h) {
      sizeW = w;
      sizeH = h;
    };
    callbacks.acquireSlot = [&](int32_t n) { return pool_->AcquireSlot(n); };
    callbacks.frameDone = [&](int32_t n) {
      pool_->MarkDecoded(n);
      delivered.push_back(n);
    };
    EXPECT_EQ(DecodeVideo(InputFile::Open(dir_ / "preview.mp4"), 0, callbacks, {}).code, 0);
    EXPECT_EQ(sizeW, 320u);
    EXPECT_EQ(sizeH, 240u);
    ASSERT_EQ(delivered, std::vector<int32_t>{wanted});
    EXPECT_EQ(FrameIndexFromLuma(pool_->BufferOf(wanted), 320, 240), wanted);
  }
}

TEST_F(SoftwareDecoder, EndsWhenNoSlotComesOrAStopIsAsked) {
  ClipOptions clipOptions;
  clipOptions.frames = 20;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir_ / "clip.mp4", clipOptions, &error)) << error;
  int done = 0;
  DecoderCallbacks callbacks;
  callbacks.acquireSlot = [&](int32_t n) { return n < 5 ? pool_->AcquireSlot(n) : nullptr; };
  callbacks.frameDone = [&](int32_t) { ++done; };
  DecodeReport report = DecodeVideo(InputFile::Open(dir_ / "clip.mp4"), 0, callbacks, {});
  EXPECT_EQ(report.code, 0);
  EXPECT_FALSE(report.reachedEnd);
  EXPECT_EQ(done, 5);

  // A stop request ends it before the first picture.
  done = 0;
  report = DecodeVideo(InputFile::Open(dir_ / "clip.mp4"), 0, callbacks, [] { return true; });
  EXPECT_EQ(report.code, 0);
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
  EXPECT_NE(DecodeVideo(InputFile::Open(dir_ / "big.mp4"), 0, callbacks, {}).code, 0);
  EXPECT_NE(DecodeVideo(InputFile::Open(dir_ / "missing.mp4"), 0, callbacks, {}).code, 0);
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace quarvix::test
