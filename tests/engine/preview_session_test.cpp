// The preview's path to a frame: parse once, then the access units from the key frame before
// the frame through a software decoder into the pool, and what it does with files it cannot use.
#include "engine/preview_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mp4/check_video_file.h"
#include "pipeline/job_state.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::ClipOptions;

class PreviewSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.pool.Allocate());
    ResetSettings(settings);
    // Nothing drawn over the frame number the clips carry.
    settings.dateStamp.enabled = 0;
    settings.timeStamp.enabled = 0;
  }

  // The number written into the pool's copy of frame n.
  int PoolFrameIndex(int n) {
    std::lock_guard lock(state.pool.Lock());
    const uint8_t* luma = state.pool.BufferOf(n);
    if (!luma) return -2;
    return test::FrameIndexFromLuma(luma, static_cast<int>(state.pool.width),
                                    static_cast<int>(state.pool.height));
  }

  int Render(PreviewSession& session, int frame, std::string& message) {
    PreviewImage image;
    bool hasTimeCode = false;
    return session.Render(frame, JobDescriptionFrom(settings), formats, image, hasTimeCode,
                          message);
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  FormatTables formats = FormatTables::Defaults();
};

TEST_F(PreviewSessionTest, EveryFrameIsTheOneAskedForWhereverItsKeyFrameIs) {
  struct Case {
    const char* name;
    ClipOptions options;
    std::vector<int> frames;
  } cases[] = {
      // B-frames: display order differs from decode order inside each group.
      {"b-frames.mp4", {.frames = 40, .gop = 12, .bFrames = 2}, {0, 5, 11, 12, 13, 30, 39, 12}},
      // One sync sample: navigation takes every frame for a key frame, decoding cannot.
      {"one-key.mp4", {.frames = 30, .gop = 300}, {20, 0, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clip = test::SharedClip(c.name, c.options);
    ASSERT_FALSE(clip.empty());
    PreviewSession session(state);
    std::string message;
    ASSERT_EQ(session.Load(clip, message), 0) << message;
    EXPECT_EQ(session.Info().frames, static_cast<uint32_t>(c.options.frames));
    for (int n : c.frames) {
      ASSERT_EQ(Render(session, n, message), 0) << n << ": " << message;
      EXPECT_EQ(PoolFrameIndex(n), n);
    }
  }
}

TEST_F(PreviewSessionTest, FilesItCannotUseAreRefusedWithTheirReason) {
  const auto notVideo = dir / "notes.mp4";
  std::FILE* text = std::fopen(notVideo.c_str(), "w");
  std::fputs("not a video at all, just some words in a file", text);
  std::fclose(text);
  const auto huge = dir / "huge.mp4";
  ASSERT_TRUE(test::GenerateClip(huge, {.width = 4112, .height = 2176, .frames = 1, .gop = 1}));
  const auto hevc = dir / "hevc.mp4";
  const std::string makeHevc =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 3 "
      "-c:v libx265 -x265-params log-level=none -tag:v hvc1 '" +
      hevc.string() + "'";
  const bool haveHevc = std::system(makeHevc.c_str()) == 0;
  std::filesystem::create_directory(dir / "folder.mp4");

  struct Case {
    std::filesystem::path file;
    int loads;    // what Load gives
    int renders;  // what Render of frame 0 gives after a successful load
    const char* says;
  } cases[] = {
      {dir / "missing.mp4", kCheckCannotOpen, 0, "Cannot open video file"},
      {notVideo, kCheckNotMp4, 0, "is not MPEG4 format video file"},
      {huge, 0, kPreviewTooLarge,
       "The video is 4112 x 2176 pixels; pictures of more than 8847360 pixels (4096 x 2160, in any "
       "shape) cannot be stamped."},
      {dir / "folder.mp4", kCheckCannotOpen, 0, "is a folder, not a video file."},
      {hevc, kCheckHevc, 0, "uses HEVC (H.265) video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    if (c.file == hevc && !haveHevc) continue;
    PreviewSession session(state);
    std::string message;
    const int loaded = session.Load(c.file, message);
    EXPECT_EQ(loaded, c.loads);
    if (loaded == 0) {
      EXPECT_EQ(Render(session, 0, message), c.renders);
    }
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

TEST_F(PreviewSessionTest, AFileCutShortAfterLoadingFailsTheFetchAndKeepsWhatWasDecoded) {
  const auto clip = dir / "cut.mp4";
  ASSERT_TRUE(test::GenerateClip(clip, {.frames = 40, .gop = 10}));
  PreviewSession session(state);
  std::string message;
  ASSERT_EQ(session.Load(clip, message), 0) << message;
  ASSERT_EQ(Render(session, 0, message), 0) << message;
  // The movie box sits at the end: the samples of the last frames go with the cut.
  std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 3);
  EXPECT_EQ(Render(session, 30, message), kPreviewUnreadable);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(PoolFrameIndex(0), 0);
  // A frame already in the pool is stamped again without reading the file.
  EXPECT_EQ(Render(session, 0, message), 0) << message;
}

TEST_F(PreviewSessionTest, AFileRenamedOverAfterLoadingStillShowsItsOwnFrames) {
  const auto clip = dir / "clip.mp4";
  ASSERT_TRUE(test::GenerateClip(clip, {.width = 640, .height = 360, .frames = 30, .gop = 10}));
  ASSERT_TRUE(test::GenerateClip(dir / "other.mp4", {.width = 160, .height = 120, .frames = 5}));
  settings.outputSizeIndex = 7;  // the source's own size
  PreviewSession session(state);
  std::string message;
  ASSERT_EQ(session.Load(clip, message), 0) << message;
  std::filesystem::rename(dir / "other.mp4", clip);
  // The size, the tables and the pictures all come from the file that was loaded.
  ASSERT_EQ(Render(session, 20, message), 0) << message;
  EXPECT_EQ(state.pool.width, 640u);
  EXPECT_EQ(PoolFrameIndex(20), 20);
}

TEST(PreviewFrameInfo, CountsTheRunningTimeInWholeFramesOfTheRate) {
  const struct {
    int frame, total;
    uint32_t num, den;
    const char* text;
  } cases[] = {
      // 29.97: 107892 frames an hour, 1798 a minute, 30 a second.
      {1800, 18000, 30000, 1001, "Frame: 1800 (10.0%) [0:01:00:02]"},
      {107892 + 1798 * 2 + 30 * 3 + 4, 200000, 30000, 1001, "Frame: 111582 (55.8%) [1:02:03:04]"},
      {36, 60, 25, 1, "Frame: 36 (60.0%) [0:00:01:11]"},
      {0, 1000, 0, 1, "Frame: 0 (0.0%) [0:00:00:00]"},
      // No rate: the frame number stands alone.
      {7, 10, 0, 0, "Frame: 7 (70.0%) [0:00:00:07]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PreviewFrameInfo(c.frame, c.total, c.num, c.den), c.text) << c.frame;
}

}  // namespace
}  // namespace quarvix
