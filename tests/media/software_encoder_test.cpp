/*
 * Tests the encode side of a job. MediaJob loads a generated clip, StartFeeding runs the stages
 * that supply stamped frames, EncodeAndWrite encodes them with their audio, and StopFeeding ends
 * the feeding. Keep then has to succeed before InspectMedia reads the output back. Progress,
 * output size and time base helpers are checked against tables. Failure cases check the returned
 * code, the job log and the Status that JobFailure gives. Stop tests request a stop on the encode
 * stage at different points and expect a distinct code at each.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/stages/encode.h"
#include "media/encode_progress.h"
#include "media/encode_timing.h"
#include "media/media_log.h"
#include "media/output_file.h"
#include "media/output_format.h"
#include "media/video_encoder.h"
#include "media/writing_session.h"
#include "media_job.h"
#include "pipeline/stamped_frames.h"
#include "platform/temporary_output.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix::test {
namespace {

// The source frames a frame step keeps: 0, step, 2*step and so on, below frames. With step 5 and
// 60 frames that is 0, 5, …, 55, twelve values.
std::vector<int> Every(int step, int frames) {
  std::vector<int> v;
  for (int i = 0; i < frames; i += step) v.push_back(i);
  return v;
}

// One encode scenario: how the input clip is generated, the frame step, the requested output size,
// whether audio is turned off, and the expected output pixel aspect.
struct EncodeCase {
  const char* name;
  ClipOptions clipOptions;
  int step = 1;
  uint32_t outputWidth = 1;  // 1 x 1: the source size
  uint32_t outputHeight = 1;
  bool disableAudio = false;
  // No case changes these, so each case expects square pixels.
  int aspectNum = 1;  // expected pixel aspect of the output
  int aspectDen = 1;
};

// Thirty frames unless the change says otherwise.
EncodeCase Case(const char* name, auto change) {
  EncodeCase c{name, {}};
  c.clipOptions.frames = 30;
  change(c);
  return c;
}

TEST(SoftwareEncodeThread, WritesTheStampedFramesWithTheirAudio) {
  const EncodeCase cases[] = {
      Case("ntsc_mov_rotated",
           [](EncodeCase& c) {
             c.clipOptions.mov = true;
             c.clipOptions.fpsNum = 30000;
             c.clipOptions.fpsDen = 1001;
             c.clipOptions.frames = 45;
             c.clipOptions.bFrames = 2;
             c.clipOptions.audio = true;
             c.clipOptions.rotation = 90;
           }),
      Case("speed_up_5",
           [](EncodeCase& c) {
             c.clipOptions.frames = 60;
             c.clipOptions.audio = true;
             c.clipOptions.audioChannels = 1;
             c.clipOptions.audioSampleRate = 44100;
             c.step = 5;
           }),
      // 4:3 pictures fitted into a 16:9 output size keep their shape with square pixels.
      Case("scaled",
           [](EncodeCase& c) {
             c.clipOptions.width = 640;
             c.clipOptions.height = 480;
             c.clipOptions.fullRange = true;
             c.outputWidth = 480;
             c.outputHeight = 270;
           }),
      Case("surround_sound",
           [](EncodeCase& c) {
             c.clipOptions.audio = true;
             c.clipOptions.audioChannels = 6;
           }),
      Case("audio_disabled",
           [](EncodeCase& c) {
             c.clipOptions.audio = true;
             c.disableAudio = true;
           }),
  };
  TempDir dir;
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = dir / (std::string(c.name) + (c.clipOptions.mov ? ".mov" : ".mp4"));
    const auto output = dir / (std::string(c.name) + "-out.mp4");
    std::string error;
    ASSERT_TRUE(GenerateClip(input, c.clipOptions, &error)) << error;
    MediaJob media;
    media.job.outputWidth = c.outputWidth;
    media.job.outputHeight = c.outputHeight;
    media.settings.disableAudio = c.disableAudio ? 1 : 0;
    ASSERT_EQ(media.Load(input, output), 0);
    // Set after Load, which fills in the pool's stream info, and before feeding starts, so that
    // only every step-th frame reaches the encoder, as Every expects below.
    media.state->pool.frameStep = c.step;
    media.StartFeeding();
    EXPECT_EQ(media.EncodeAndWrite(), 0u);
    media.StopFeeding();
    // EncodeAndWrite must not leave the encode stage marked running when it returns.
    EXPECT_FALSE(media.state->stage(kStageEncode).IsRunning());
    // The output path is inspected only after Keep succeeds; AFileAtTheOutputNameIsNeverOpened
    // shows Keep returning false when something already sits at that name.
    ASSERT_TRUE(media.Keep());

    MediaInfo info;
    ASSERT_TRUE(InspectMedia(output, info, true, error)) << error;
    const std::vector<int> frames = Every(c.step, c.clipOptions.frames);
    EXPECT_EQ(info.videoCodec, "h264");
    // One source sample's length in seconds; the step does not stretch it.
    const double frameSeconds = 1.0 * c.clipOptions.fpsDen / c.clipOptions.fpsNum;
    EXPECT_EQ(info.frameIndices, frames);
    // Presentation times one sample apart, in display order.
    ASSERT_EQ(info.frameTimes.size(), info.frameIndices.size());
    // Kept frames close up in the output: with step 5, the 12 kept frames of speed_up_5 land one
    // sample apart and last 12 samples in all.
    for (size_t i = 0; i < info.frameTimes.size(); ++i)
      EXPECT_NEAR(info.frameTimes[i], i * frameSeconds, 1e-6) << i;
    // Within one frame, because the end may or may not count the last frame's duration.
    EXPECT_NEAR(info.videoEnd, frames.size() * frameSeconds, frameSeconds);
    for (int64_t d : info.packetDurations)
      EXPECT_NEAR(d * info.timeBaseNum / double(info.timeBaseDen), frameSeconds, 1e-6);
    EXPECT_EQ(info.width, int(media.job.outputWidth));
    EXPECT_EQ(info.height, int(media.job.outputHeight));
    // Cross-multiplied so no division is needed. For scaled, a 360 x 270 output meets it, since
    // 360 * 480 = 270 * 640.
    EXPECT_EQ(info.width * c.clipOptions.height, info.height * c.clipOptions.width);
    EXPECT_EQ(info.aspectNum * c.aspectDen, info.aspectDen * c.aspectNum);
    // Carries the source's rotation through, such as the 90 of ntsc_mov_rotated.
    EXPECT_EQ(info.rotation, c.clipOptions.rotation);
    EXPECT_EQ(info.creationTime, "2020-12-25T21:50:38.000000Z");
    // The source's colour tags, but limited range: the pool holds limited-range pictures.
    EXPECT_EQ(info.colorPrimaries, 1);  // BT.709
    EXPECT_EQ(info.colorRange, 1);      // limited
    // Audio is expected only when the source had it and it was not turned off. Channels and rate
    // pass through unchanged, and the audio must end within 50 ms of the video.
    if (c.clipOptions.audio && !c.disableAudio) {
      EXPECT_EQ(info.audioCodec, "aac");
      EXPECT_EQ(info.audioChannels, c.clipOptions.audioChannels);
      EXPECT_EQ(info.audioRate, c.clipOptions.audioSampleRate);
      EXPECT_NEAR(info.audioEnd, info.videoEnd, 0.05);
    } else {
      EXPECT_TRUE(info.audioCodec.empty());
    }
    // Progress readings must never go down and must finish at exactly 100.
    const std::vector<float> progress = media.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 100.0f);
  }
}

// With 30000/1001, a time base whose denominator is a multiple of 30000 makes each frame a whole
// number of ticks. At 1/90000, each packet must be 1001 * 90000 / 30000 = 3003 ticks, with no
// rounding drift.
TEST(SoftwareEncodeThread, KeepsA30000Over1001RateExact) {
  TempDir dir;
  ClipOptions clipOptions;
  clipOptions.fpsNum = 30000;
  clipOptions.fpsDen = 1001;
  clipOptions.frames = 10;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir / "in.mp4", clipOptions, &error)) << error;
  MediaJob media;
  ASSERT_EQ(media.Load(dir / "in.mp4", dir / "out.mp4"), 0);
  media.StartFeeding();
  ASSERT_EQ(media.EncodeAndWrite(), 0u);
  media.StopFeeding();
  ASSERT_TRUE(media.Keep());
  MediaInfo info;
  ASSERT_TRUE(InspectMedia(dir / "out.mp4", info, false, error)) << error;
  EXPECT_EQ(info.timeBaseDen % 30000, 0);
  for (int64_t d : info.packetDurations) EXPECT_EQ(d * 30000, 1001LL * info.timeBaseDen);
}

// The expected values fit written * 1000 / (frames / step - 1), truncated: 299 * 1000 / 299 =
// 1000, 300 * 1000 / 299 = 1003, 1 * 1000 / 299 = 3, and 60 * 1000 / 59 = 1016. Where that divisor
// is zero or less, as for 1 of 1, or 1 of 3 at step 5, the result is 1000.
TEST(EncodeProgress, CountsWrittenFramesAgainstTheFramesTheStepLeaves) {
  struct {
    uint32_t written, frames;
    int32_t step;
    uint32_t tenths;
  } cases[] = {
      {299, 300, 1, 1000}, {300, 300, 1, 1003},
      {1, 300, 1, 3},      {60, 300, 5, 1016},  // divides by 300 / 5 - 1 = 59
      {1, 3, 5, 1000},                          // fewer frames than the step: the one frame is all
      {1, 1, 1, 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgressTenths(c.written, c.frames, c.step), c.tenths)
        << c.written << "/" << c.frames;
}

// The display shape is the source width times its pixel aspect, over its height, and it is fitted
// inside the box. NTSC DV is 720 * 8/9 = 640 wide over 480, so 4:3; in 1280 x 720 it is
// height-bound, giving 720 * 4/3 = 960 x 720. The portrait 1080 x 1440 becomes 1080 * 1080 / 1440
// = 810 wide. A 1 x 1 box keeps the source size and pixel aspect, and a 0/1 aspect counts as
// square.
TEST(OutputFormat, FitsTheDisplayAspectIntoTheOutputSizeWithSquarePixels) {
  struct {
    AVRational aspect;
    uint32_t sw, sh, boxW, boxH;
    uint32_t w, h;
    AVRational pixelAspect;
  } cases[] = {
      {{1, 1}, 640, 480, 1920, 1080, 1440, 1080, {1, 1}},   // 4:3 stays 4:3
      {{1, 1}, 1080, 1440, 1920, 1080, 810, 1080, {1, 1}},  // portrait
      {{1, 1}, 3840, 2160, 1920, 1080, 1920, 1080, {1, 1}},
      {{4, 3}, 1440, 1080, 1920, 1080, 1920, 1080, {1, 1}},  // HDV: wide pixels made square
      {{8, 9}, 720, 480, 1280, 720, 960, 720, {1, 1}},       // NTSC DV, 4:3
      {{1, 1}, 176, 144, 480, 270, 330, 270, {1, 1}},        // even sides
      {{1, 1}, 640, 480, 1, 1, 640, 480, {1, 1}},            // source size: the source's pixels
      {{4, 3}, 1440, 1080, 1, 1, 1440, 1080, {4, 3}},
      {{0, 1}, 320, 240, 1, 1, 320, 240, {1, 1}},
  };
  for (const auto& c : cases) {
    const PictureGeometry got = FitOutput(c.sw, c.sh, c.aspect, c.boxW, c.boxH);
    EXPECT_EQ(got.width, c.w) << c.sw << "x" << c.sh << " in " << c.boxW << "x" << c.boxH;
    EXPECT_EQ(got.height, c.h) << c.sw << "x" << c.sh << " in " << c.boxW << "x" << c.boxH;
    // av_cmp_q compares by value, so an equal ratio written with other terms still passes.
    EXPECT_EQ(av_cmp_q(got.pixelAspect, c.pixelAspect), 0) << c.sw << "x" << c.sh;
  }
}

// Only the box of 1 x 1, the source size, is used here, and the check is on shape rather than on
// pixel aspect.
TEST(OutputFormat, AnOddSourceSizeIsTakenDownToEvenKeepingItsShape) {
  const struct {
    uint32_t sw, sh;
    AVRational aspect;
    uint32_t w, h;
  } cases[] = {
      {1919, 1079, {1, 1}, 1918, 1078},
      {721, 480, {8, 9}, 720, 480},
      {1, 1, {1, 1}, 2, 2},
      {640, 480, {4, 3}, 640, 480},
  };
  // For 721 x 480 at 8:9, the result is 720 x 480. Keeping the shape means its pixel aspect must
  // become 721 * 8 / (9 * 720), not 8:9. A 1 x 1 source becomes 2 x 2.
  for (const auto& c : cases) {
    const PictureGeometry got = FitOutput(c.sw, c.sh, c.aspect, 1, 1);
    EXPECT_EQ(got.width, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(got.height, c.h) << c.sw << "x" << c.sh;
    const double shape = double(got.width) * av_q2d(got.pixelAspect) / got.height;
    EXPECT_NEAR(shape, double(c.sw) * av_q2d(c.aspect) / c.sh, 1e-4) << c.sw << "x" << c.sh;
  }
}

// Each expected denominator is the smallest multiple of the source's time-base denominator that
// reaches 90000. For 1/12800 that is 12800 * 8 = 102400, since 7 times is 89600; 44100 * 3 =
// 132300 and 25000 * 4 = 100000. A zero or negative base gives 1/90000.
TEST(OutputFormat, TheTimeBaseHoldsEverySourceTimeAndIsAtLeastAsFineAs90kHz) {
  const struct {
    AVRational source;
    int den;
  } cases[] =
      {
          {{1, 90000}, 90000},     {{1, 30000}, 90000},  {{1, 600}, 90000},
          {{1, 12800}, 102400},    {{1, 25000}, 100000}, {{1, 44100}, 132300},
          {{1001, 30000}, 90000},  // every time is a whole number of 1/30000 s
          {{1, 1000000}, 1000000}, {{0, 0}, 90000},      {{1, -5}, 90000},
      };
  for (const auto& c : cases) {
    const AVRational base = FineTimeBase(c.source);
    EXPECT_EQ(base.num, 1) << c.source.num << "/" << c.source.den;
    EXPECT_EQ(base.den, c.den) << c.source.num << "/" << c.source.den;
  }
  AVRational base{};
  int64_t ticks = 0;
  // A sample of 333667 in 100 ns units is 1001/30000 s; in a 1/90000 base that is 3003 ticks.
  ChooseTiming(333667, AVRational{1, 30000}, base, ticks);
  EXPECT_EQ(base.den, 90000);
  EXPECT_EQ(ticks, 3003);
}

// Each test gets a fresh folder with a 10-frame in.mp4. Run performs the usual load, feed, encode
// and stop sequence, and checks that the encode stage is no longer running afterwards.
class EncodeFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    ClipOptions clipOptions;
    clipOptions.frames = 10;
    std::string error;
    ASSERT_TRUE(GenerateClip(dir_ / "in.mp4", clipOptions, &error)) << error;
  }
  uint32_t Run(MediaJob& media, const std::filesystem::path& output) {
    EXPECT_EQ(media.Load(dir_ / "in.mp4", output), 0);
    media.StartFeeding();
    const uint32_t code = media.EncodeAndWrite();
    media.StopFeeding();
    EXPECT_FALSE(media.state->stage(kStageEncode).IsRunning());
    return code;
  }
  TempDir dir_;
};

TEST_F(EncodeFailures, MissingFolderFailsWithoutAFileAndSaysWhy) {
  MediaJob media;
  // The folder is not created on the way; the log line names the folder and the system error text.
  EXPECT_EQ(Run(media, dir_ / "missing" / "out.mp4"), kEFail);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  const std::vector<std::string> expected = {"Cannot create output file in <" +
                                             (dir_ / "missing").string() +
                                             ">: No such file or directory\n"};
  EXPECT_EQ(media.Log(), expected);
  // The Status message is the log line without its trailing newline.
  EXPECT_EQ(JobFailure(media.job),
            Status(StatusCode::kCannotWrite, expected[0].substr(0, expected[0].size() - 1)));
}

// Only ENOSPC and EDQUOT map to kNoSpace; each other errno in the table, EFBIG included, maps to
// kCannotWrite.
TEST(WriteFailureCode, AFullDiskOrQuotaIsNoSpaceAnyOtherErrorCannotWrite) {
  const struct {
    int error;
    StatusCode code;
  } cases[] = {
      {ENOSPC, StatusCode::kNoSpace},     {EDQUOT, StatusCode::kNoSpace},
      {EFBIG, StatusCode::kCannotWrite},  {EACCES, StatusCode::kCannotWrite},
      {ENOENT, StatusCode::kCannotWrite}, {EROFS, StatusCode::kCannotWrite},
      {EIO, StatusCode::kCannotWrite},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteFailureCode(c.error), c.code) << c.error;
}

TEST_F(EncodeFailures, AFileAtTheOutputNameIsNeverOpened) {
  // Held by another program, or a link to a file elsewhere: the encoder writes beside it.
  const auto held = dir_ / "held.mp4";
  // A 4-byte file under an exclusive flock, then a symlink to it, stand for an output name that is
  // already taken.
  const int fd = open(held.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::filesystem::create_symlink(held, dir_ / "link.mp4");
  for (const char* name : {"held.mp4", "link.mp4"}) {
    SCOPED_TRACE(name);
    MediaJob media;
    // The encode still succeeds and returns 0, but Keep refuses. The held file keeps its 4 bytes
    // whether it was named directly or reached through the link.
    EXPECT_EQ(Run(media, dir_ / name), 0u);
    EXPECT_FALSE(media.Keep());
    EXPECT_EQ(std::filesystem::file_size(held), 4u);
  }
  close(fd);
}

TEST_F(EncodeFailures, FileSizeLimitIsAFailureThatSaysWhy) {
  // As a full disk does, a file-size limit stops the writes part way.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG ("File too large") instead
  // of the signal ending the test process.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // A 2000-byte limit is hit part way through the output.
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  MediaJob media;
  const uint32_t code = Run(media, dir_ / "out.mp4");
  // The limit and the signal handler are restored before any ASSERT, which could return early and
  // leave them set for the rest of the run.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(code, kEFail);
  ASSERT_FALSE(media.Log().empty());
  EXPECT_NE(media.Log().front().find("File too large"), std::string::npos) << media.Log().front();
  const Status failure = JobFailure(media.job);
  // EFBIG gives kCannotWrite, as the WriteFailureCode table shows.
  EXPECT_EQ(failure.code, StatusCode::kCannotWrite);
  EXPECT_NE(failure.message.find("File too large"), std::string::npos) << failure.message;
}

TEST_F(EncodeFailures, UnreadableAudioIsLoggedAndFails) {
  MediaJob media;
  ASSERT_EQ(media.Load(dir_ / "in.mp4", dir_ / "out.mp4"), 0);
  // Without StartFeeding, the audio input fails to open before the output is created, so no file
  // is left behind.
  media.job.hasAudio = 1;  // the probe saw audio that is gone now
  EXPECT_NE(media.EncodeAndWrite(), 0u);
  EXPECT_EQ(media.Log(), std::vector<std::string>{"Error opening input file for audio."});
  EXPECT_EQ(JobFailure(media.job),
            Status(StatusCode::kDamagedInput, "Error opening input file for audio."));
  EXPECT_FALSE(media.job.output->Created());
}

TEST_F(EncodeFailures, WhatTheEncoderRefusesIsSaidAsTheFilesReason) {
  std::vector<LogEntry> library;
  // Collects each entry the media library logs while this object is alive, so the encoder's own
  // complaint can be found afterwards.
  const ScopedMediaLog collect([&library](const LogEntry& entry) { library.push_back(entry); });
  MediaJob media;
  ASSERT_EQ(media.Load(dir_ / "in.mp4", dir_ / "out.mp4"), 0);
  // A size libx264 cannot take in 4:2:0.
  media.job.outputWidth = 321;
  media.job.outputHeight = 241;
  EXPECT_NE(media.EncodeAndWrite(), 0u);
  EXPECT_EQ(media.Log(),
            std::vector<std::string>{"media: the H.264 encoder refused the pictures of <" +
                                     (dir_ / "in.mp4").string() +
                                     "> (321 x 241): width not divisible by 2 "
                                     "(321x241)."});
  EXPECT_EQ(JobFailure(media.job).code, StatusCode::kCodecFailure);
  // The job's failure message is the same text as its single log line.
  EXPECT_EQ(JobFailure(media.job).message, media.Log()[0]);
  // libx264's own complaint came as FFmpeg's error, kept at that level.
  const auto complaint = std::find_if(library.begin(), library.end(), [](const LogEntry& entry) {
    return entry.line.find("width not divisible by 2") != std::string::npos;
  });
  ASSERT_NE(complaint, library.end());
  EXPECT_EQ(complaint->level, LogLevel::kError);
  EXPECT_EQ(complaint->module, "ffmpeg");
  // The library line starts with the "ffmpeg: " prefix, and its error level is kept rather than
  // lowered.
  EXPECT_EQ(complaint->line.rfind("ffmpeg: ", 0), 0u) << complaint->line;
}

TEST_F(EncodeFailures, StopBeforeTheFirstFrameGives12AndNoFinishedFile) {
  MediaJob media;
  StageControl& encode = media.state->stage(kStageEncode);
  // Marked running with a stop already requested, so the encoder stops before taking its first
  // frame.
  encode.SetRunning(true);
  encode.RequestStop();
  EXPECT_EQ(Run(media, dir_ / "out.mp4"), kStoppedBetweenFrames);
  MediaInfo info;
  std::string error;
  // No readable file is left at the output path.
  EXPECT_FALSE(InspectMedia(dir_ / "out.mp4", info, false, error));
}

TEST_F(EncodeFailures, StopWhileWaitingForAStampedFrameGives13) {
  MediaJob media;
  const auto output = dir_ / "out.mp4";
  ASSERT_EQ(media.Load(dir_ / "in.mp4", output), 0);
  // The stage count of 0 makes the feed decode without stamping, so the encoder waits for frame 0
  // for as long as the test lets it.
  media.StartFeeding(0);  // decodes but never stamps
  uint32_t code = 0;
  std::thread encoder([&] { code = media.EncodeAndWrite(); });
  // The encoder's file appears in the folder beside the input.
  const auto created = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      if (IsTemporaryOutputName(entry.path().filename().string())) return true;
    return false;
  };
  // Stopped while it waits for frame 0, with its file made.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls for up to 60 seconds until an encoder is waiting for a frame. The stop comes only after
  // that, so it hits the frame wait and not an earlier step.
  while (EncodersAwaitingAFrame() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(EncodersAwaitingAFrame(), 1);
  // By then the encoder has made its file under a temporary name in the input's folder.
  EXPECT_TRUE(created());
  media.state->stage(kStageEncode).RequestStop();
  encoder.join();
  // The feeding stops only after the encoder thread is joined, so the encoder is not left waiting
  // on stages that are already gone.
  media.StopFeeding();
  EXPECT_EQ(code, kStoppedWaitingForFrame);
  EXPECT_FALSE(media.state->stage(kStageEncode).IsRunning());
}

TEST_F(EncodeFailures, StopWhileReadingAudioGives14) {
  ClipOptions clipOptions;
  clipOptions.frames = 10;
  clipOptions.audio = true;
  std::string error;
  ASSERT_TRUE(GenerateClip(dir_ / "audio.mp4", clipOptions, &error)) << error;
  MediaJob media;
  ASSERT_EQ(media.Load(dir_ / "audio.mp4", dir_ / "out.mp4"), 0);
  // Drives the writing session by hand in the order these calls need: Open, the video encoder's
  // Open, AddVideo with its parameters, then Begin, all before any sample.
  WritingSession session(media.job);
  ASSERT_EQ(session.Open(), 0u);
  VideoEncoder encoder;
  ASSERT_TRUE(encoder.Open(session.format(), media.job.bitrate));
  ASSERT_NE(session.file().AddVideo(session.format(), encoder.Parameters().get()), nullptr);
  ASSERT_EQ(session.Begin(), 0u);
  StageControl& encode = media.state->stage(kStageEncode);
  encode.SetRunning(true);
  encode.RequestStop();
  // The stop is already requested, so the first AfterSample call returns kStoppedInAudio.
  EXPECT_EQ(session.AfterSample(1, session.VideoTime(1)), kStoppedInAudio);
}

}  // namespace
}  // namespace quarvix::test
