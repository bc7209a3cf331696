/*
 * Tests how a loaded job's stream description is probed. Generated clips of known rate and audio
 * are loaded into a MediaJob, and the job's fields and the frame pool's stream fields are checked.
 * IsHalfRate and ApplyTrackHeaderAspect are checked against tables. One test edits a loaded
 * track's sample-duration table and calls ProbeSource again, so the measured duration sets the
 * rate. The last two tests cover refusals: a picture too large for a pool slot, and a sound-only
 * file.
 */
#include "media/source_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media_job.h"
#include "mp4/check_video_file.h"
#include "platform/input_file.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

// One probe scenario: the clip to generate and the rate and sample duration, in 100 ns units, that
// the job should report.
struct ProbeCase {
  const char* name;
  ClipOptions clipOptions;
  uint32_t rateNum, rateDen;
  int64_t sampleDuration;
};

// The mono 44100 Hz audio settings are set even when audio is off; they matter only when audio is
// true.
ClipOptions Clip(int fpsNum, int fpsDen, int frames, bool audio = false) {
  ClipOptions clipOptions;
  clipOptions.fpsNum = fpsNum;
  clipOptions.fpsDen = fpsDen;
  clipOptions.frames = frames;
  clipOptions.audio = audio;
  clipOptions.audioChannels = 1;
  clipOptions.audioSampleRate = 44100;
  return clipOptions;
}

// Sample durations in 100 ns units: 25 fps gives 400000, 30000/1001 gives 333666.7 rounded to
// 333667, and 30 fps gives 333333.
TEST(SourceProbe, ReadsSizeRateDurationAndAudio) {
  ProbeCase cases[] = {
      {"pal", Clip(25, 1, 12), 25, 1, 400000},
      {"ntsc_with_audio", Clip(30000, 1001, 12, true), 30000, 1001, 333667},
      // Fewer than six samples: the duration comes from the frame rate.
      {"four_frames", Clip(30, 1, 4), 30, 1, 333333},
  };
  // Set after the table because Clip takes no B-frame or container arguments.
  cases[1].clipOptions.bFrames = 2;
  cases[1].clipOptions.mov = true;
  TempDir dir;
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + (c.clipOptions.mov ? ".mov" : ".mp4"));
    std::string error;
    ASSERT_TRUE(GenerateClip(path, c.clipOptions, &error)) << error;
    MediaJob media;
    ASSERT_EQ(media.Load(path, dir / "out.mp4"), 0);
    const StampJob& job = media.job;
    // Clip sets no size, so 320 x 240 is the generated clip's default.
    EXPECT_EQ(job.decodedWidth, 320u);
    EXPECT_EQ(job.decodedHeight, 240u);
    // 1 x 1 asks for the source size.
    EXPECT_EQ(job.outputWidth, 320u);
    EXPECT_EQ(job.outputHeight, 240u);
    EXPECT_EQ(job.rateNumerator, c.rateNum);
    EXPECT_EQ(job.rateDenominator, c.rateDen);
    EXPECT_EQ(job.sampleDuration, c.sampleDuration);
    EXPECT_EQ(job.aspectNumerator, job.aspectDenominator);
    EXPECT_TRUE(job.progressive);
    EXPECT_EQ(job.hasAudio, c.clipOptions.audio ? 1 : 0);
    if (c.clipOptions.audio) {
      EXPECT_EQ(job.audioSamplesPerSecond, 44100u);
      EXPECT_EQ(job.audioChannels, 1u);
      // 44100 samples times 2 bytes for one channel.
      EXPECT_EQ(job.audioAvgBytesPerSecond, 88200u);
      EXPECT_EQ(job.audioSampleDuration, 232200);  // 1024 samples
    }
    const FramePool& pool = media.state->pool;
    EXPECT_EQ(pool.width, 320u);
    EXPECT_EQ(pool.height, 240u);
    EXPECT_EQ(pool.rateNumerator, c.rateNum);
    EXPECT_EQ(pool.rateDenominator, c.rateDen);
    EXPECT_TRUE(pool.progressive);
    EXPECT_TRUE(pool.streamInfoSet);
  }
}

// A stream counts as half rate when its stated rate lasts half a sample. For example, 60000/1001
// gives 166833, and the samples last 333667, so it is halved. Samples shorter than the stated
// rate, or a zero rate, are not halved.
TEST(SourceProbe, HalvesTheRateOfStreamsThatStateTheirFieldRate) {
  struct {
    int64_t duration;
    uint32_t num, den;
    bool half;
  } cases[] = {
      {333667, 60000, 1001, true},  // 29.97 fps samples in a 59.94 stream
      {333667, 30000, 1001, false}, {400000, 50, 1, true},
      {400000, 25, 1, false},       {200000, 25, 1, false},  // samples faster than stated
      {400000, 0, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsHalfRate(c.duration, c.num, c.den), c.half) << c.duration << " " << c.num;
}

TEST(SourceProbe, MeasuresTheSixthSampleAndHalvesARateTwiceTooHigh) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "in.mp4", Clip(30000, 1001, 12), &error)) << error;
  MediaJob media;
  ASSERT_EQ(media.Load(dir / "in.mp4", dir / "out.mp4"), 0);
  // The track's samples from the sixth on last two frames of the stated rate.
  Mp4Track& track = media.state->mp4.tracks[media.state->mp4.videoTrack_];
  ASSERT_EQ(track.mediaTimescale, 30000u);
  // Twelve samples: five of 1001 ticks, then seven of 2002, so from the sixth sample on each lasts
  // 2002/30000 s.
  track.sttsCounts = {5, 7};
  track.sttsDeltas = {1001, 2002};
  ASSERT_EQ(ProbeSource(media.job), 0);
  // 2002/30000 s is 667333 in 100 ns units, so 30000/1001 is halved to 15000/1001 in both the job
  // and the pool.
  EXPECT_EQ(media.job.sampleDuration, 667333);
  EXPECT_EQ(media.job.rateNumerator, 15000u);
  EXPECT_EQ(media.job.rateDenominator, 1001u);
  EXPECT_EQ(media.state->pool.rateNumerator, 15000u);
}

// For a 1440 x 1080 picture with square stream pixels, a 1920 x 1080 track header gives 1920/1440,
// kept as 1333/1000. A header that matches, a stream aspect that is not square, or a track width
// far from the picture's leaves the aspect unchanged.
TEST(SourceProbe, TrackHeaderSizeSetsTheAspectOfSquarePixels) {
  struct {
    uint32_t aspectNum, aspectDen, trackW, trackH;
    uint32_t wantNum, wantDen;
  } cases[] = {
      {1, 1, 1920, 1080, 1333, 1000},  // 1440 x 1080 shown as 1920 x 1080
      {1, 1, 1440, 1080, 1, 1},        // track header agrees with the picture
      {4, 3, 1920, 1080, 4, 3},        // the stream's own aspect wins
      {1, 1, 100, 1080, 1, 1},         // implausible track size
  };
  for (const auto& c : cases) {
    StampJob job;
    job.decodedWidth = 1440;
    job.decodedHeight = 1080;
    job.aspectNumerator = c.aspectNum;
    job.aspectDenominator = c.aspectDen;
    ApplyTrackHeaderAspect(c.trackW, c.trackH, job);
    EXPECT_EQ(job.aspectNumerator, c.wantNum) << c.trackW;
    EXPECT_EQ(job.aspectDenominator, c.wantDen) << c.trackW;
  }
}

TEST(SourceProbe, RefusesPicturesLargerThanAPoolSlot) {
  TempDir dir;
  ClipOptions clipOptions;
  clipOptions.width = 4112;
  clipOptions.height = 2160;
  clipOptions.frames = 1;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "big.mp4", clipOptions, &error)) << error;
  MediaJob media;
  // Load fails with one log line naming the size, and the pool is left without a width.
  EXPECT_NE(media.Load(dir / "big.mp4", dir / "out.mp4"), 0);
  ASSERT_EQ(media.Log().size(), 1u);
  EXPECT_NE(media.Log()[0].find("4112 x 2160"), std::string::npos);
  EXPECT_EQ(media.state->pool.width, 0u);
}

// A movie of sound alone: the file check refuses it with its reason, and the probe, asked
// anyway, finds no picture to take a size from.
TEST(SourceProbe, FailsOnAFileWithoutVideo) {
  TempDir dir;
  const auto path = dir / "sound-only.mp4";
  // Runs the ffmpeg command-line tool to make one second of AAC audio with no video stream; the
  // path is single-quoted for the shell.
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac '" + path.string() +
      "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  MediaJob media;
  media.job.inputPath = path;
  media.job.input = InputFile::Open(path);
  ASSERT_TRUE(media.job.input);
  std::string message;
  EXPECT_EQ(CheckVideoFile(media.state->mp4, media.job.input, path, kJobLoad, 0, message),
            kCheckMoovError);
  EXPECT_NE(message.find("no video track"), std::string::npos) << message;
  // ProbeSource, called even though the check refused the file, fails and leaves both decoded
  // sizes at 0.
  EXPECT_EQ(ProbeSource(media.job), static_cast<int>(kEFail));
  EXPECT_EQ(media.job.decodedWidth, 0u);
  EXPECT_EQ(media.job.decodedHeight, 0u);
}

}  // namespace
}  // namespace quarvix::test
