#include "support/clip_generator.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

std::vector<int> Iota(int n) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

struct ClipCase {
  const char* name;
  ClipSpec clipSpec;
};

ClipSpec WithClip(auto change) {
  ClipSpec clipSpec;
  clipSpec.frames = 12;
  change(clipSpec);
  return clipSpec;
}

TEST(ClipGenerator, WritesPlayableClipsWhoseFramesCarryTheirIndex) {
  const ClipCase cases[] = {
      {"mp4", WithClip([](ClipSpec&) {})},
      {"mov_ntsc_bframes_audio", WithClip([](ClipSpec& s) {
         s.mov = true;
         s.fpsNum = 30000;
         s.fpsDen = 1001;
         s.bFrames = 2;
         s.gop = 5;
         s.audio = true;
         s.audioChannels = 1;
         s.audioSampleRate = 44100;
       })},
      {"full_range_rotated", WithClip([](ClipSpec& s) {
         s.fullRange = true;
         s.rotation = 90;
       })},
      {"yuv422p", WithClip([](ClipSpec& s) { s.pixelFormat = "yuv422p"; })},
      {"yuv420p10le", WithClip([](ClipSpec& s) { s.pixelFormat = "yuv420p10le"; })},
  };
  TempDir dir;
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + (c.clipSpec.mov ? ".mov" : ".mp4"));
    std::string error;
    ASSERT_TRUE(GenerateClip(path, c.clipSpec, &error)) << error;
    MediaInfo info;
    ASSERT_TRUE(InspectMedia(path, info, true, error)) << error;
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.width, c.clipSpec.width);
    EXPECT_EQ(info.height, c.clipSpec.height);
    EXPECT_EQ(info.videoPackets, c.clipSpec.frames);
    EXPECT_EQ(info.frameIndices, Iota(c.clipSpec.frames));
    EXPECT_EQ(info.rotation, c.clipSpec.rotation);
    EXPECT_EQ(info.creationTime, "2020-12-25T21:50:38.000000Z");
    EXPECT_EQ(info.colorRange, c.clipSpec.fullRange ? 2 : 1);  // AVCOL_RANGE_JPEG : MPEG
    EXPECT_NEAR(info.videoEnd, 1.0 * c.clipSpec.frames * c.clipSpec.fpsDen / c.clipSpec.fpsNum,
                1e-6);
    if (c.clipSpec.audio) {
      EXPECT_EQ(info.audioCodec, "aac");
      EXPECT_EQ(info.audioChannels, c.clipSpec.audioChannels);
      EXPECT_EQ(info.audioRate, c.clipSpec.audioSampleRate);
      EXPECT_NEAR(info.audioEnd, info.videoEnd, 0.05);
    } else {
      EXPECT_TRUE(info.audioCodec.empty());
    }
  }
}

TEST(ClipGenerator, FrameIndexSurvivesDownscaling) {
  TempDir dir;
  ClipSpec clipSpec;
  clipSpec.width = 1280;
  clipSpec.height = 720;
  clipSpec.frames = 6;
  clipSpec.creationTime.reset();
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "hd.mp4", clipSpec, &error)) << error;
  MediaInfo info;
  ASSERT_TRUE(InspectMedia(dir / "hd.mp4", info, true, error, 480, 270)) << error;
  EXPECT_EQ(info.frameIndices, Iota(clipSpec.frames));
  // No creation time asked for: the movie header holds 0, which no tag stands for.
  EXPECT_TRUE(info.creationTime.empty());
}

TEST(ClipGenerator, PictureWithoutThePatternReadsAsUnknown) {
  std::vector<uint8_t> grey(480 * 270, 128);
  EXPECT_EQ(FrameIndexFromLuma(grey.data(), 480, 270), -1);
  std::vector<uint8_t> black(480 * 270, 16);
  EXPECT_EQ(FrameIndexFromLuma(black.data(), 480, 270), -1);
  EXPECT_EQ(FrameIndexFromLuma(nullptr, 480, 270), -1);
}

TEST(ClipGenerator, RefusesUnsupportedRequests) {
  TempDir dir;
  ClipSpec odd;
  odd.width = 321;
  ClipSpec rgb;
  rgb.pixelFormat = "rgb24";
  std::string error;
  EXPECT_FALSE(GenerateClip(dir / "odd.mp4", odd, &error));
  EXPECT_FALSE(GenerateClip(dir / "rgb.mp4", rgb, &error));
  EXPECT_FALSE(GenerateClip(dir / "missing" / "x.mp4", ClipSpec{}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quarvix::test
