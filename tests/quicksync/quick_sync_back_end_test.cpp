// The QuickSync back end on the Media SDK runtime emulator, which the production loader finds
// on the library path this program runs with (LD_LIBRARY_PATH=<build>/emulators/quicksync):
// whole batches decoded, encoded and both, every injected runtime failure, and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/back_ends.h"
#include "engine/batch_run.h"
#include "engine/stages/decode.h"
#include "mfx_emulator.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "quicksync/quick_sync_decode_thread.h"
#include "quicksync/quick_sync_encode_thread.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/batch_fixture.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using namespace std::chrono_literals;
using test::ClipOptions;
using test::MediaInfo;
using test::MfxEmulator;

// The thread bodies of the QuickSync back end with the test's waits for a hung device.
JobThreads QuickSyncThreads(const AppSettings& settings, const QuickSyncOptions& options) {
  // As on a machine where the device is found; the thread bodies, not the table's size rule,
  // are under test.
  JobThreads threads =
      JobThreadsFor({JobDescriptionFrom(settings).backEnd, true}, BuiltInBackEnds(),
                    [](const BackEnd&) { return DeviceFinding{.caps = kGpuDecode | kGpuEncode}; });
  if (settings.hwDecode)
    threads.decode = [options](StampJob& job) {
      return QuickSyncDecodeThread(job, DecodeFromTheFileThread, options);
    };
  if (settings.hwEncode)
    threads.encode = [options](StampJob& job) { return QuickSyncEncodeThread(job, options); };
  return threads;
}

class QuickSyncBackEndTest : public test::BatchFixture {
 protected:
  // Nothing of the runtime is left, and it was used as documented.
  void TearDown() override {
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
    EXPECT_EQ(emulator.Counter("violations"), 0) << emulator.Report();
  }

  void UseQuickSync(bool decode, bool encode) {
    settings.accelMode = kAccelQuickSync;
    settings.hwDecode = decode;
    settings.hwEncode = encode;
  }

  // The pictures the device decoded and encoded so far: the proof that a run used it, where
  // software would give the same output.
  struct Pictures {
    int decoded, encoded;
  };
  Pictures OnTheDevice() const {
    return {emulator.Counter("picturesDecoded"), emulator.Counter("picturesEncoded")};
  }

  MfxEmulator emulator;
};

// An encoder that cannot start hands the pictures to libx264 with the software path's rules: the
// output has the software path's picture types and key frames, frames and times.
TEST_F(QuickSyncBackEndTest, AnEncoderThatCannotStartGivesTheSoftwarePathsStream) {
  const auto input = Clip("gop.mp4", {.width = 640,
                                      .height = 360,
                                      .fpsNum = 30,
                                      .frames = 90,
                                      .gop = 30,
                                      .bFrames = 2,
                                      .audio = true});
  ASSERT_EQ(Stamp({input}, dir / "software"), 1) << callbacks.log();
  MediaInfo software;
  std::string error;
  ASSERT_TRUE(test::InspectMedia(dir / "software" / "gop.mp4", software, true, error)) << error;
  ASSERT_EQ(software.pictureTypes.size(), 90u);

  emulator.Configure("init-unsupported:encode");
  UseQuickSync(true, true);
  callbacks.Clear();
  const Pictures before = OnTheDevice();
  ASSERT_EQ(Stamp({input}, dir / "fallback"), 1) << callbacks.log();
  // Decoded on the device, encoded by libx264.
  EXPECT_EQ(OnTheDevice().decoded - before.decoded, 90) << callbacks.log();
  EXPECT_EQ(OnTheDevice().encoded - before.encoded, 0) << callbacks.log();
  const std::string log = callbacks.log();
  EXPECT_NE(log.find("; encoding in software instead"), std::string::npos) << log;
  MediaInfo fallback;
  ASSERT_TRUE(test::InspectMedia(dir / "fallback" / "gop.mp4", fallback, true, error)) << error;
  EXPECT_TRUE(test::SameStreamShape(software, fallback));
}

// A camera clip as the runtime meets it: 1080p at 30000/1001 with B-frames, sound, shot upright
// (rotated), and a new sequence header in mid-recording whose larger picture buffer makes the
// decoder start again.
TEST_F(QuickSyncBackEndTest, StampsA1080pClipWithBFramesAndANewSequenceHeader) {
  ClipOptions options;
  options.width = 1920;
  options.height = 1080;
  options.fpsNum = 30000;
  options.fpsDen = 1001;
  options.frames = 45;
  options.gop = 15;
  options.bFrames = 2;
  options.audio = true;
  options.rotation = 90;
  options.newSequenceFrom = 30;
  const auto input = test::SharedClip("quicksync-1080p-new-sequence.mp4", options);
  ASSERT_FALSE(input.empty());
  // On a video turned by 90 degrees the stamps run upwards from row H - posX; keep them above
  // the rows that carry the frame index.
  settings.dateStamp.posX = settings.timeStamp.posX = 380;

  ASSERT_EQ(Stamp({input}, dir / "software"), 1) << callbacks.log();
  const test::Picture source = test::FirstPictureOf(input);
  const test::Picture reference = test::FirstPictureOf(dir / "software" / input.filename());
  ASSERT_EQ(reference.i420.size(), source.i420.size());
  // Where the stamps are: the luma the software back end changed.
  std::vector<size_t> stampPixels;
  for (size_t i = 0; i < size_t(source.width) * source.height; ++i)
    if (std::abs(reference.i420[i] - source.i420[i]) > 48) stampPixels.push_back(i);
  ASSERT_GT(stampPixels.size(), 2000u);

  const struct {
    const char* what;
    bool decode, encode;
  } kModes[] = {{"decoding", true, false}, {"encoding", false, true}, {"both", true, true}};
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.what);
    UseQuickSync(mode.decode, mode.encode);
    callbacks.Clear();
    const int restartsBefore = emulator.Counter("incompatible");
    const Pictures before = OnTheDevice();
    const auto folder = dir / mode.what;
    ASSERT_EQ(Stamp({input}, folder), 1) << callbacks.log();
    const std::string log = callbacks.log();
    EXPECT_EQ(OnTheDevice().decoded - before.decoded, mode.decode ? 45 : 0) << log;
    EXPECT_EQ(OnTheDevice().encoded - before.encoded, mode.encode ? 45 : 0) << log;
    const std::string named = "<" + input.string() + "> with Intel QuickSync (hardware, API 1.35)";
    EXPECT_EQ(log.find("quicksync: decoding " + named) != std::string::npos, mode.decode) << log;
    EXPECT_EQ(log.find("quicksync: encoding " + named) != std::string::npos, mode.encode) << log;
    EXPECT_EQ(log.find("instead"), std::string::npos) << log;
    // The decoder met the new sequence header and started again on it.
    EXPECT_EQ(emulator.Counter("incompatible") - restartsBefore, mode.decode ? 1 : 0);

    const auto output = folder / input.filename();
    MediaInfo out;
    std::string error;
    ASSERT_TRUE(test::InspectMedia(output, out, true, error, 480, 270)) << error;
    EXPECT_EQ(out.videoCodec, "h264");
    EXPECT_EQ(out.width, 1920);
    EXPECT_EQ(out.height, 1080);
    EXPECT_EQ(out.timeBaseDen % 30000, 0);
    EXPECT_EQ(out.audioCodec, "aac");
    EXPECT_EQ(out.audioChannels, 2);
    EXPECT_NEAR(out.audioEnd, out.videoEnd, 0.05);
    EXPECT_EQ(out.rotation, 90);
    ASSERT_EQ(out.frameIndices.size(), 45u);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(out.frameIndices[i], i);
    // The stamps, as the software back end draws them, within coding error.
    const test::Picture picture = test::FirstPictureOf(output);
    ASSERT_EQ(picture.i420.size(), reference.i420.size());
    double offReference = 0, offSource = 0;
    for (size_t i : stampPixels) {
      offReference += std::abs(picture.i420[i] - reference.i420[i]);
      offSource += std::abs(picture.i420[i] - source.i420[i]);
    }
    EXPECT_LT(offReference / stampPixels.size(), 12.0);
    EXPECT_GT(offSource / stampPixels.size(), 48.0);
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

// A phone clip of uneven pace at a smaller output size: the decoder's pictures are scaled to it
// and keep the times the software decoder gives them.
TEST_F(QuickSyncBackEndTest, DecodingScalesToTheOutputSizeAndKeepsEachFramesTime) {
  const auto input = Clip("phone.mp4", {.width = 1280,
                                        .height = 720,
                                        .frames = 30,
                                        .bFrames = 2,
                                        .halfRateFrom = 12,
                                        .audio = true});
  settings.outputSizeIndex = 1;  // 640 x 360
  ASSERT_EQ(Stamp({input}, dir / "software"), 1) << callbacks.log();
  UseQuickSync(true, false);
  callbacks.Clear();
  const Pictures before = OnTheDevice();
  ASSERT_EQ(Stamp({input}, dir / "quicksync"), 1) << callbacks.log();
  EXPECT_NE(callbacks.log().find("quicksync: decoding <" + input.string() +
                                 "> with Intel QuickSync (hardware, API 1.35)"),
            std::string::npos)
      << callbacks.log();
  EXPECT_EQ(OnTheDevice().decoded - before.decoded, 30) << callbacks.log();
  EXPECT_EQ(OnTheDevice().encoded - before.encoded, 0) << callbacks.log();
  MediaInfo software, quickSync;
  std::string error;
  ASSERT_TRUE(test::InspectMedia(dir / "software" / "phone.mp4", software, true, error)) << error;
  ASSERT_TRUE(test::InspectMedia(dir / "quicksync" / "phone.mp4", quickSync, true, error)) << error;
  EXPECT_EQ(quickSync.width, 640);
  EXPECT_EQ(quickSync.height, 360);
  ASSERT_EQ(quickSync.frameTimes.size(), 30u);
  EXPECT_EQ(quickSync.frameIndices, software.frameIndices);
  for (size_t i = 0; i < 30; ++i)
    EXPECT_NEAR(quickSync.frameTimes[i], software.frameTimes[i], 0.001) << i;
}

// Each failure the emulator injects: a failure at start falls back to software with a line that
// says so; a failure mid-stream fails the file (its output removed) and the batch goes on.
// Nothing of the runtime is left over either way.
TEST_F(QuickSyncBackEndTest, EveryInjectedFailureFallsBackOrFailsTheFileCleanly) {
  const ClipOptions options{.width = 640,
                            .height = 360,
                            .fpsNum = 30,
                            .frames = 30,
                            .gop = 10,
                            .bFrames = 2,
                            .audio = true};
  const auto first = Clip("first.mp4", options);
  const auto second = Clip("second.mp4", options);
  // A hung device or one that holds every surface is given up on quickly here.
  QuickSyncOptions quick;
  quick.decodeSyncWait = 500ms;
  quick.encodeSyncWait = 500ms;
  quick.surfaceWait = 300ms;
  const std::string decodeFallback =
      "quicksync: Intel QuickSync cannot decode <" + first.string() + ">: ";
  const std::string encodeFallback =
      "quicksync: Intel QuickSync cannot encode <" + first.string() + ">: ";
  const std::string failedAfter = "quicksync: Intel QuickSync failed after ";
  const std::string removed = "engine: removed the unfinished output";
  const std::string kUnsupported =
      "the Intel graphics or its media runtime does not support this video or these settings";
  const std::string kLost =
      "the Intel graphics device was lost; restart the computer to use it again";
  const std::string kLate = "the Intel graphics device did not finish a picture in time";
  struct Case {
    const char* what;
    std::string config;
    QuickSyncOptions options;
    int stamped;  // of the two files
    std::vector<std::string> lines;
    // The pictures of both files the device decoded and encoded, from .first to .second: exact
    // where the device took whole files, at least the second's where the first failed on it.
    std::pair<int, int> decoded, encoded;
    // The runtime's answers that the back end met and got past.
    int busy = 0, notEnoughBuffer = 0;
    // Debug lines: the failed step with the runtime's code.
    std::vector<std::string> debug = {};
  };
  constexpr std::pair<int, int> kNone{0, 0}, kBoth{60, 60}, kAtLeastTheSecond{30, 60};
  const auto named = [](const std::filesystem::path& file) {
    return "<" + file.string() + "> with Intel QuickSync (hardware, API 1.35)";
  };
  const std::vector<std::string> bothOnTheDevice = {
      "quicksync: decoding " + named(first), "quicksync: encoding " + named(first),
      "quicksync: decoding " + named(second), "quicksync: encoding " + named(second)};
  const Case cases[] = {
      {"dispatcher missing",
       "",
       {.library = "/nonexistent/libmfx.so.1"},
       2,
       {decodeFallback + "the Media SDK dispatcher /nonexistent/libmfx.so.1 cannot be loaded; "
                         "decoding in software instead",
        encodeFallback + "the Media SDK dispatcher /nonexistent/libmfx.so.1 cannot be loaded; "
                         "encoding in software instead"},
       kNone,
       kNone},
      {"session refused",
       "session-refused:0",
       quick,
       2,
       {decodeFallback + kUnsupported + "; decoding in software instead",
        encodeFallback + kUnsupported + "; encoding in software instead"},
       kNone,
       kNone,
       0,
       0,
       {"quicksync: MFXInit answered MFX_ERR_UNSUPPORTED (-3)"}},
      {"decoder initialisation unsupported",
       "init-unsupported:decode",
       quick,
       2,
       {decodeFallback + kUnsupported + "; decoding in software instead",
        "quicksync: encoding <" + first.string() + "> with Intel QuickSync"},
       kNone,
       kBoth,
       0,
       0,
       {"quicksync: MFXVideoDECODE_Init answered MFX_ERR_UNSUPPORTED (-3)"}},
      {"encoder initialisation unsupported",
       "init-unsupported:encode",
       quick,
       2,
       {encodeFallback + kUnsupported + "; encoding in software instead",
        "quicksync: decoding <" + first.string() + "> with Intel QuickSync"},
       kBoth,
       kNone,
       0,
       0,
       {"quicksync: MFXVideoENCODE_Init answered MFX_ERR_UNSUPPORTED (-3)"}},
      {"device lost at the first access unit",
       "decode-lost:0",
       quick,
       2,
       {decodeFallback + kLost + "; decoding in software instead"},
       {30, 30},
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: MFXVideoDECODE_DecodeFrameAsync answered MFX_ERR_DEVICE_LOST (-13)"}},
      {"device lost while decoding",
       "decode-lost:12",
       quick,
       1,
       {failedAfter, "pictures of <" + first.string() + ">: " + kLost, removed},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: MFXVideoDECODE_DecodeFrameAsync answered MFX_ERR_DEVICE_LOST (-13)"}},
      {"device lost while encoding",
       "encode-lost:12",
       quick,
       1,
       {"Failed other.", failedAfter, "pictures of <" + first.string() + ">: " + kLost, removed},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: MFXVideoENCODE_EncodeFrameAsync answered MFX_ERR_DEVICE_LOST (-13)"}},
      {"decoder keeps every surface",
       "decode-no-surface:5",
       quick,
       1,
       {"of <" + first.string() + ">: finding a surface the decoder does not hold failed", removed},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: finding a surface the decoder does not hold answered MFX_ERR_MEMORY_ALLOC "
        "(-4)"}},
      {"encoder keeps every surface",
       "encode-no-surface:5",
       quick,
       1,
       {"of <" + first.string() + ">: finding a surface the encoder does not hold failed", removed},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: finding a surface the encoder does not hold answered MFX_ERR_MEMORY_ALLOC "
        "(-4)"}},
      {"decoded picture never finishes",
       "decode-sync-timeout:5",
       quick,
       1,
       {failedAfter + "5 pictures of <" + first.string() + ">: " + kLate, removed},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: MFXVideoCORE_SyncOperation answered MFX_WRN_IN_EXECUTION (1)"}},
      {"encoded picture never finishes",
       "encode-sync-timeout:5",
       quick,
       1,
       {"of <" + first.string() + ">: " + kLate, removed},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       0,
       0,
       {"quicksync: MFXVideoCORE_SyncOperation answered MFX_WRN_IN_EXECUTION (1)"}},
      {"device busy", "decode-busy:4,encode-busy:4", quick, 2, bothOnTheDevice, kBoth, kBoth, 8},
      {"picture larger than its buffer", "small-buffer:3", quick, 2, bothOnTheDevice, kBoth, kBoth,
       0, 1},
      {"slow device", "delay:3", quick, 2, bothOnTheDevice, kBoth, kBoth},
  };
  UseQuickSync(true, true);
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emulator.Configure(c.config);
    const auto folder = dir / ("run" + std::to_string(run++));
    const JobThreads threads = QuickSyncThreads(settings, c.options);
    callbacks.Clear();
    const Pictures before = OnTheDevice();
    const int busyBefore = emulator.Counter("busy");
    const int notEnoughBufferBefore = emulator.Counter("notEnoughBuffer");
    EXPECT_EQ(Stamp({first, second}, folder, &threads), c.stamped) << callbacks.log();
    const int decoded = OnTheDevice().decoded - before.decoded;
    const int encoded = OnTheDevice().encoded - before.encoded;
    EXPECT_GE(decoded, c.decoded.first) << callbacks.log();
    EXPECT_LE(decoded, c.decoded.second) << callbacks.log();
    EXPECT_GE(encoded, c.encoded.first) << callbacks.log();
    EXPECT_LE(encoded, c.encoded.second) << callbacks.log();
    EXPECT_EQ(emulator.Counter("busy") - busyBefore, c.busy);
    EXPECT_EQ(emulator.Counter("notEnoughBuffer") - notEnoughBufferBefore, c.notEnoughBuffer);
    EXPECT_EQ(FilesIn(folder), size_t(c.stamped)) << callbacks.log();
    EXPECT_TRUE(std::filesystem::exists(folder / "second.mp4")) << callbacks.log();
    for (const std::string& line : c.lines)
      EXPECT_NE(callbacks.log().find(line), std::string::npos) << line << "\n" << callbacks.log();
    for (const std::string& line : c.debug) {
      EXPECT_NE(callbacks.log(LogLevel::kDebug).find(line), std::string::npos) << line << "\n"
                                                                               << callbacks.log();
    }
    // The runtime's status names stay on debug lines; the user reads words.
    for (LogLevel level : {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo}) {
      for (const char* code : {"MFX_", "Media SDK status", "answered"})
        EXPECT_EQ(callbacks.log(level).find(code), std::string::npos) << code << callbacks.log();
    }
    if (c.stamped == 2) {
      MediaInfo out;
      std::string error;
      ASSERT_TRUE(test::InspectMedia(folder / "first.mp4", out, true, error)) << error;
      EXPECT_EQ(out.frameIndices.size(), 30u);
    }
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
    EXPECT_EQ(emulator.Counter("violations"), 0) << emulator.Report();
  }
}

TEST_F(QuickSyncBackEndTest, AStopEndsTheRunAndFreesEverySessionAndSurface) {
  const auto input = Clip("long.mp4", {.width = 640, .height = 360, .fpsNum = 30, .frames = 300});
  UseQuickSync(true, true);
  emulator.Configure("delay:2");
  BatchRequest request;
  request.files = {input};
  request.outputFolder = dir / "out";
  std::filesystem::create_directories(request.outputFolder);
  request.description = JobDescriptionFrom(settings);
  BatchRun run(state, formats, callbacks, powerOff);
  const Pictures before = OnTheDevice();
  ASSERT_TRUE(test::StartAsFrontEnd(run, request, formats, callbacks));
  // The stop comes while the device decodes and encodes the file, so there is something to free.
  const auto working = [&] {
    const Pictures now = OnTheDevice();
    return now.decoded > before.decoded && now.encoded > before.encoded;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!working() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(working()) << callbacks.log();
  EXPECT_GT(emulator.Counter("sessions"), 0) << emulator.Report();
  EXPECT_GT(emulator.Counter("decoders"), 0) << emulator.Report();
  EXPECT_GT(emulator.Counter("encoders"), 0) << emulator.Report();
  EXPECT_GT(emulator.Counter("surfaces"), 0) << emulator.Report();
  run.Stop();
  run.Wait();
  EXPECT_EQ(run.StampedCount(), 0);
  EXPECT_EQ(FilesIn(dir / "out"), 0u) << callbacks.log();
  EXPECT_LT(OnTheDevice().encoded - before.encoded, 300) << callbacks.log();
}

}  // namespace
}  // namespace quarvix
