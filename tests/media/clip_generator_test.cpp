/*
 * Checks the clip generator by writing clips in several containers and formats and reading them
 * back with the media inspector. Codec, size, frame count, rotation, creation time, colour range,
 * duration and audio must all match the options, and each decoded frame must carry its own index.
 * Other tests read that index after downscaling, expect -1 from pictures without the pattern, and
 * expect failures with a message for options the generator rejects.
 */
#include "support/clip_generator.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

// 0..n-1 are the indices the frames should carry, in order.
std::vector<int> Iota(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

struct ClipCase {
  const char* name;
  ClipOptions clipOptions;
};

// Starts from the default options with 12 frames, then applies the case's change.
ClipOptions WithClip(auto change) {
  ClipOptions clipOptions;
  clipOptions.frames = 12;
  change(clipOptions);
  return clipOptions;
}

TEST(ClipGenerator, WritesPlayableClipsWhoseFramesCarryTheirIndex) {
  const ClipCase cases[] = {
      {"mp4", WithClip([](ClipOptions&) {})},
      {"mov_ntsc_bframes_audio", WithClip([](ClipOptions& s) {
         s.mov = true;
         s.fpsNum = 30000;
         s.fpsDen = 1001;
         s.bFrames = 2;
         s.gop = 5;
         s.audio = true;
         s.audioChannels = 1;
         s.audioSampleRate = 44100;
       })},
      {"full_range_rotated", WithClip([](ClipOptions& s) {
         s.fullRange = true;
         s.rotation = 90;
       })},
      {"yuv422p", WithClip([](ClipOptions& s) { s.pixelFormat = "yuv422p"; })},
      {"yuv420p10le", WithClip([](ClipOptions& s) { s.pixelFormat = "yuv420p10le"; })},
  };
  TempDir dir;
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + (c.clipOptions.mov ? ".mov" : ".mp4"));
    std::string error;
    ASSERT_TRUE(GenerateClip(path, c.clipOptions, &error)) << error;
    MediaInfo info;
    ASSERT_TRUE(InspectMedia(path, info, true, error)) << error;
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.width, c.clipOptions.width);
    EXPECT_EQ(info.height, c.clipOptions.height);
    EXPECT_EQ(info.videoPackets, c.clipOptions.frames);
    EXPECT_EQ(info.frameIndices, Iota(c.clipOptions.frames));
    EXPECT_EQ(info.rotation, c.clipOptions.rotation);
    EXPECT_EQ(info.creationTime, "2020-12-25T21:50:38.000000Z");
    EXPECT_EQ(info.colorRange, c.clipOptions.fullRange ? 2 : 1);  // AVCOL_RANGE_JPEG : MPEG
    // For example, 12 frames at 30000/1001 end at 12*1001/30000 = 0.4004 s.
    EXPECT_NEAR(info.videoEnd,
                1.0 * c.clipOptions.frames * c.clipOptions.fpsDen / c.clipOptions.fpsNum, 1e-6);
    if (c.clipOptions.audio) {
      EXPECT_EQ(info.audioCodec, "aac");
      EXPECT_EQ(info.audioChannels, c.clipOptions.audioChannels);
      EXPECT_EQ(info.audioRate, c.clipOptions.audioSampleRate);
      // The audio ends within 50 ms of the video.
      EXPECT_NEAR(info.audioEnd, info.videoEnd, 0.05);
    } else {
      EXPECT_TRUE(info.audioCodec.empty());
    }
  }
}

TEST(ClipGenerator, FrameIndexSurvivesDownscaling) {
  TempDir dir;
  ClipOptions clipOptions;
  clipOptions.width = 1280;
  clipOptions.height = 720;
  clipOptions.frames = 6;
  clipOptions.creationTime.reset();
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "hd.mp4", clipOptions, &error)) << error;
  MediaInfo info;
  // Inspected at 480x270, so the index has to survive the scale from 1280x720.
  ASSERT_TRUE(InspectMedia(dir / "hd.mp4", info, true, error, 480, 270)) << error;
  EXPECT_EQ(info.frameIndices, Iota(clipOptions.frames));
  // No creation time asked for: the movie header holds 0, which no tag stands for.
  EXPECT_TRUE(info.creationTime.empty());
}

TEST(ClipGenerator, PictureWithoutThePatternReadsAsUnknown) {
  std::vector<uint8_t> grey(480 * 270, 128);
  // Uniform pictures and a null buffer give -1, not index 0.
  EXPECT_EQ(FrameIndexFromLuma(grey.data(), 480, 270), -1);
  std::vector<uint8_t> black(480 * 270, 16);
  EXPECT_EQ(FrameIndexFromLuma(black.data(), 480, 270), -1);
  EXPECT_EQ(FrameIndexFromLuma(nullptr, 480, 270), -1);
}

TEST(ClipGenerator, RefusesUnsupportedRequests) {
  TempDir dir;
  ClipOptions odd;
  // An odd width and rgb24 pixels are both refused.
  odd.width = 321;
  ClipOptions rgb;
  rgb.pixelFormat = "rgb24";
  std::string error;
  EXPECT_FALSE(GenerateClip(dir / "odd.mp4", odd, &error));
  EXPECT_FALSE(GenerateClip(dir / "rgb.mp4", rgb, &error));
  // The folder does not exist, so writing the clip fails.
  EXPECT_FALSE(GenerateClip(dir / "missing" / "x.mp4", ClipOptions{}, &error));
  // Only the message from the last failure is checked.
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quarvix::test
