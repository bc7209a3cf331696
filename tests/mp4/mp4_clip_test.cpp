// The reader on real clips written by FFmpeg's muxers (libx264, aac), checked against ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// Runs ffprobe on the file's first video stream with the given query and a writer that prints bare
// values. It returns standard output without trailing line breaks. A failed popen gives an empty
// string, which no expectation below matches.
std::string Ffprobe(const std::filesystem::path& file, const std::string& query) {
  const std::string command = "ffprobe -v error -select_streams v:0 " + query +
                              " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'";
  // The unique_ptr calls pclose on every return path, so the child process is waited for even when
  // reading stops early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class GeneratedClips : public ::testing::Test {
 protected:
  // A failed generation records a test failure, but the path is still returned, so the following
  // Check fails too.
  std::filesystem::path Generate(const std::string& name, const test::ClipOptions& params) {
    const auto path = dir / name;
    std::string error;
    EXPECT_TRUE(test::GenerateClip(path, params, &error)) << error;
    return path;
  }
  int Check(const std::filesystem::path& path) {
    return CheckVideoFile(mp4, path, kParseOnly, 0, message);
  }
  // Every sample lies inside the file and starts with a NAL length that fits the sample.
  void ExpectSamplesInPlace(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const uint64_t fileSize = std::filesystem::file_size(path);
    const Mp4Track& video = *mp4.VideoTrack();
    // Offsets come from LocateSample and sizes from the video track, so this checks the parsed
    // chunk tables against the bytes FFmpeg actually wrote.
    for (uint32_t n = 0; n < mp4.FrameCount(); ++n) {
      const uint64_t offset = mp4.LocateSample(n);
      const uint32_t size = video.SampleSize(n);
      ASSERT_LE(offset + size, fileSize) << n;
      in.seekg(static_cast<std::streamoff>(offset));
      uint8_t b[5] = {};
      in.read(reinterpret_cast<char*>(b), 5);
      // The first four bytes are a big-endian NAL length, e.g. 00 00 01 2C gives 300. The length
      // field itself takes four bytes, hence nalLength + 4 below.
      const uint32_t nalLength = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | b[2] << 8 | b[3];
      ASSERT_LE(nalLength + 4, size) << n;
      // The fifth byte opens the NAL header, whose top bit must be zero in H.264.
      ASSERT_EQ(b[4] & 0x80, 0) << "forbidden zero bit of NAL unit " << n;
    }
  }

  test::TempDir dir;
  Mp4File mp4;
  std::string message;
};

TEST_F(GeneratedClips, FullHdClipMatchesItsRecording) {
  // The command-line tests' ten seconds of 1080p: made once for both.
  const auto path = test::SharedClip(
      "full_hd_300.mp4",
      {.width = 1920, .height = 1080, .fpsNum = 30000, .fpsDen = 1001, .frames = 300, .gop = 15});
  ASSERT_FALSE(path.empty());
  // The 30000/1001 rate must show as timescale 30000 and frame duration 1001, and the 15-frame GOP
  // as gopLength 15. Frame count, profile and level are checked against ffprobe.
  ASSERT_EQ(Check(path), kCheckOk) << message;
  EXPECT_EQ(mp4.FrameCount(), 300u);
  EXPECT_EQ(Ffprobe(path, "-count_frames -show_entries stream=nb_read_frames"), "300");
  EXPECT_EQ(mp4.videoTimescale, 30000u);
  EXPECT_EQ(mp4.averageFrameDuration, 1001u);
  EXPECT_EQ(mp4.gopLength, 15u);
  const std::string profile = Ffprobe(path, "-show_entries stream=profile");
  // Maps ffprobe's profile name to H.264 profile_idc: High 100, Main 77, anything else 66.
  const int expectedProfile = profile == "High" ? 100 : profile == "Main" ? 77 : 66;
  EXPECT_EQ(mp4.profile, expectedProfile) << profile;
  // ffprobe prints the level as a plain number, so the parsed level is compared as text.
  EXPECT_EQ(std::to_string(mp4.level), Ffprobe(path, "-show_entries stream=level"));
  EXPECT_EQ(mp4.VideoRotation(), 0);
  EXPECT_EQ(mp4.SoundTrack(), nullptr);
  EXPECT_EQ(mp4.VideoTrack()->width, 1920u);
  EXPECT_EQ(mp4.VideoTrack()->height, 1080u);

  TimeCode t;
  uint32_t timescale, duration;
  ASSERT_TRUE(mp4.GetFrameTimeCode(0, {}, t, timescale, duration));
  EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::array{2020, 12, 25, 21, 50, 38}));
  // Frame 45 starts 45 × 1001 / 30000 = 1.5015 s after frame 0, one second later on the clock.
  // frameNumber stays the frame's index, not a count within the second.
  ASSERT_TRUE(mp4.GetFrameTimeCode(45, {}, t, timescale, duration));
  EXPECT_EQ(t.second, 39);
  EXPECT_EQ(t.frameNumber, 45);
  ExpectSamplesInPlace(path);
}

TEST_F(GeneratedClips, RotationIsReadBack) {
  // Each rotation in degrees that the generator writes must come back from VideoRotation.
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const auto path =
        Generate("rotated.mp4", {.width = 64, .height = 48, .frames = 3, .rotation = rotation});
    ASSERT_EQ(Check(path), kCheckOk) << message;
    EXPECT_EQ(mp4.VideoRotation(), rotation);
  }
}

// With three B-frames, the reader must still keep one decode time per sample, in strictly
// increasing order. That makes 24 times in all, as ffprobe's packet count confirms.
TEST_F(GeneratedClips, BFramesKeepOneTimePerFrameInDecodeOrder) {
  const auto path =
      Generate("bframes.mp4", {.width = 64, .height = 48, .frames = 24, .gop = 8, .bFrames = 3});
  ASSERT_EQ(Check(path), kCheckOk) << message;
  EXPECT_EQ(mp4.FrameCount(), 24u);
  EXPECT_EQ(Ffprobe(path, "-count_packets -show_entries stream=nb_read_packets"), "24");
  ASSERT_EQ(mp4.decodeTimes.size(), 24u);
  for (uint32_t i = 1; i < 24; ++i) EXPECT_GT(mp4.decodeTimes[i], mp4.decodeTimes[i - 1]);
  TimeCode t;
  uint32_t timescale, duration;
  ASSERT_TRUE(mp4.GetFrameTimeCode(23, {}, t, timescale, duration));
  EXPECT_EQ(t.frameNumber, 23);
  EXPECT_EQ(mp4.gopLength, 8u);
  ExpectSamplesInPlace(path);
}

TEST_F(GeneratedClips, QuickTimeMovieWithSound) {
  // creationTime is given in Unix seconds; subtracting the 1904-to-1970 gap makes the header hold
  // 3600000000, whose date and hour the start time must show.
  const auto path = Generate("sound.mov", {.width = 64,
                                           .height = 48,
                                           .fpsNum = 30,
                                           .frames = 30,
                                           .audio = true,
                                           .creationTime = 3600000000LL - 2082844800LL,
                                           .mov = true});
  ASSERT_EQ(Check(path), kCheckOk) << message;
  EXPECT_EQ(mp4.FrameCount(), 30u);
  ASSERT_NE(mp4.SoundTrack(), nullptr);
  EXPECT_EQ(mp4.VideoTrack()->componentType, 0x6D686C72u) << "'mhlr' in QuickTime files";
  EXPECT_EQ(
      (std::array{mp4.startTime.year, mp4.startTime.month, mp4.startTime.day, mp4.startTime.hour}),
      (std::array{2018, 1, 28, 16}));
  ExpectSamplesInPlace(path);
}

}  // namespace
}  // namespace quarvix
