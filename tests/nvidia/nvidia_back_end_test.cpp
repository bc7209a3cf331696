// The NVIDIA back end on the driver emulator, loaded by the production loader from the library
// path this program runs with (LD_LIBRARY_PATH=<build>/emulators/nvidia): whole batches through
// NVDEC and NVENC, each alone and both, every injected driver failure, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/back_ends.h"
#include "engine/batch_run.h"
#include "engine/stages/decode.h"
#include "engine/stages/encode.h"
#include "engine/stages/write.h"
#include "media/encode_timing.h"
#include "nvidia/nvdec_decode_thread.h"
#include "nvidia/nvenc_encode_thread.h"
#include "nvidia_emulator.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/batch_fixture.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::ClipOptions;
using test::MediaInfo;
using test::NvidiaEmulator;

// The thread bodies of the NVIDIA back end on libraries of the test's choosing.
JobThreads NvidiaThreads(const AppSettings& settings, const NvidiaLibraryPaths& paths) {
  // As on a machine where the device is found; the thread bodies, not the table's size rule,
  // are under test.
  JobThreads threads =
      JobThreadsFor({JobDescriptionFrom(settings).backEnd, true}, BuiltInBackEnds(),
                    [](const BackEnd&) { return DeviceFinding{.caps = kGpuDecode | kGpuEncode}; });
  // Only a stage that the settings put on the GPU gets an NVIDIA thread body; the other stage
  // keeps what JobThreadsFor chose. The paths are captured by value, so the bodies stay usable
  // after the caller's struct is gone.
  if (settings.hwDecode)
    threads.decode = [paths](StampJob& job) {
      return NvdecDecodeThread(job, DecodeFromTheFileThread, paths);
    };
  if (settings.hwEncode)
    threads.encode = [paths](StampJob& job) { return NvencEncodeThread(job, paths); };
  return threads;
}

class NvidiaBackEndTest : public test::BatchFixture {
 protected:
  void SetUp() override {
    BatchFixture::SetUp();
    // Made for the tests that stamp into dir / out and count its files.
    std::filesystem::create_directories(dir / "out");
  }

  // Nothing of the driver is left, and it was used as documented.
  void TearDown() override {
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
    EXPECT_EQ(emulator.Counter("violations"), 0) << emulator.Report();
  }

  // Both flags are set on every call, so in a mode loop a stage goes back to software whenever its
  // flag is false.
  void UseNvidia(bool decode, bool encode) {
    settings.accelMode = kAccelNvidia;
    settings.hwDecode = decode;
    settings.hwEncode = encode;
  }

  // The pictures the device decoded and encoded so far: the proof that a run used it, where
  // software would give the same output.
  struct Pictures {
    int decoded, encoded;
  };
  // The emulator's counters accumulate over the whole test, so callers take a reading before a run
  // and subtract it afterwards.
  Pictures OnTheDevice() const {
    return {emulator.Counter("cuvidDecodePicture"), emulator.Counter("nvEncEncodePicture")};
  }

  // A driver's status names stay on debug lines; the user reads words.
  void ExpectNoDriverCodeInUsersLines() {
    // Only error, warning and info lines are searched, for the prefixes of CUDA and NVENC status
    // names and the raw status phrases.
    for (LogLevel level : {LogLevel::kError, LogLevel::kWarning, LogLevel::kInfo}) {
      const std::string lines = callbacks.log(level);
      for (const char* code : {"CUDA_", "CUDA error", "NV_ENC_", "NVENC status"})
        EXPECT_EQ(lines.find(code), std::string::npos) << code << " in\n" << lines;
    }
  }

  NvidiaEmulator emulator;
};

// The clip is 1080p at 30000/1001 fps with B-frames, audio and a 90-degree rotation; one software
// run gives the reference that each GPU mode must match.
TEST_F(NvidiaBackEndTest, StampsA1080pClipOnNvdecNvencAndBoth) {
  ClipOptions options;
  options.width = 1920;
  options.height = 1080;
  options.fpsNum = 30000;
  options.fpsDen = 1001;
  options.frames = 30;
  options.gop = 15;
  options.bFrames = 2;
  options.audio = true;
  options.rotation = 90;
  const auto input = test::SharedClip("nvidia-1080p-1s-rotated.mp4", options);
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
  // Luma pixels that moved by more than 48 levels between the source and the software output are
  // taken as the stamp; at least 2000 must be found for the comparison below to mean anything.
  for (size_t i = 0; i < size_t(source.width) * source.height; ++i)
    if (std::abs(reference.i420[i] - source.i420[i]) > 48) stampPixels.push_back(i);
  ASSERT_GT(stampPixels.size(), 2000u);

  const struct {
    const char* what;
    bool decode, encode;
  } kModes[] = {{"NVDEC", true, false}, {"NVENC", false, true}, {"both", true, true}};
  // Each mode writes to its own folder. The counter difference must be exactly the clip's 30
  // pictures for every stage the mode puts on the device, and 0 for the other stage.
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.what);
    UseNvidia(mode.decode, mode.encode);
    callbacks.Clear();
    const auto folder = dir / mode.what;
    const Pictures before = OnTheDevice();
    ASSERT_EQ(Stamp({input}, folder), 1) << callbacks.log();
    const std::string log = callbacks.log();
    EXPECT_EQ(OnTheDevice().decoded - before.decoded, mode.decode ? 30 : 0) << log;
    EXPECT_EQ(OnTheDevice().encoded - before.encoded, mode.encode ? 30 : 0) << log;
    EXPECT_EQ(log.find("nvidia: decoding with NVDEC on Emulated GPU 7.5") != std::string::npos,
              mode.decode)
        << log;
    // The encode line also names the mode, the buffer count and the B-frame count: synchronous, 6
    // buffers and 2 B-frames for this clip.
    EXPECT_EQ(log.find("nvidia: encoding with NVENC on Emulated GPU 7.5 (synchronous, 6 buffers, "
                       "2 B-frames)") != std::string::npos,
              mode.encode)
        << log;
    // Fallback lines end in instead, so its absence shows that no stage fell back to software.
    EXPECT_EQ(log.find("instead"), std::string::npos) << log;

    const auto output = folder / input.filename();
    MediaInfo out;
    std::string error;
    ASSERT_TRUE(test::InspectMedia(output, out, true, error, 480, 270)) << error;
    EXPECT_EQ(out.videoCodec, "h264");
    EXPECT_EQ(out.width, 1920);
    EXPECT_EQ(out.height, 1080);
    EXPECT_EQ(out.audioCodec, "aac");
    EXPECT_EQ(out.audioChannels, 2);
    // Audio must end within 50 ms of the video, and both the rotation and the frame index drawn
    // into each of the 30 frames must survive.
    EXPECT_NEAR(out.audioEnd, out.videoEnd, 0.05);
    EXPECT_EQ(out.rotation, 90);
    ASSERT_EQ(out.frameIndices.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(out.frameIndices[i], i);
    // The stamps, as the software back end draws them, within coding error.
    const test::Picture picture = test::FirstPictureOf(output);
    ASSERT_EQ(picture.i420.size(), reference.i420.size());
    double offReference = 0, offSource = 0;
    // The mean absolute luma error over the stamp pixels must be under 12 against the software
    // output and above 48 against the source. This shows the stamps are present and drawn as
    // software draws them, allowing for coding loss.
    for (size_t i : stampPixels) {
      offReference += std::abs(picture.i420[i] - reference.i420[i]);
      offSource += std::abs(picture.i420[i] - source.i420[i]);
    }
    EXPECT_LT(offReference / stampPixels.size(), 12.0);
    EXPECT_GT(offSource / stampPixels.size(), 48.0);
    // Checked for each mode as well as at teardown, so a leftover driver object points to the mode
    // that caused it.
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

// Frames off any grid keep their own times through either GPU stage, as in software: NVDEC
// hands each picture's time to the pool, and NVENC's writer times each picture by its frame.
TEST_F(NvidiaBackEndTest, EachFrameKeepsItsOwnTimeAndNvdecScalesToTheOutputSize) {
  // 25 frames a second, then 12.5 from frame 12 on.
  const auto input = Clip("phone.mp4", {.width = 1280,
                                        .height = 720,
                                        .frames = 30,
                                        .bFrames = 2,
                                        .halfRateFrom = 12,
                                        .audio = true});
  settings.outputSizeIndex = 1;  // 640 x 360
  ASSERT_EQ(Stamp({input}, dir / "software"), 1) << callbacks.log();
  MediaInfo software;
  std::string error;
  ASSERT_TRUE(test::InspectMedia(dir / "software" / "phone.mp4", software, true, error)) << error;
  ASSERT_EQ(software.frameTimes.size(), 30u);
  // With 25 frames a second until frame 12 and 12.5 after, the gap from frame 12 to 13 is 1 / 12.5
  // = 0.08 s; the software run must keep that gap before it can serve as the reference.
  ASSERT_NEAR(software.frameTimes[13] - software.frameTimes[12], 0.08, 0.001);
  const struct {
    const char* what;
    bool decode, encode;
  } kModes[] = {{"NVDEC", true, false}, {"NVENC", false, true}, {"both", true, true}};
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.what);
    UseNvidia(mode.decode, mode.encode);
    callbacks.Clear();
    const Pictures before = OnTheDevice();
    ASSERT_EQ(Stamp({input}, dir / mode.what), 1) << callbacks.log();
    const std::string log = callbacks.log();
    EXPECT_EQ(log.find("instead"), std::string::npos) << log;
    EXPECT_EQ(log.find("nvidia: decoding with NVDEC on Emulated GPU 7.5") != std::string::npos,
              mode.decode)
        << log;
    EXPECT_EQ(log.find("nvidia: encoding with NVENC on Emulated GPU 7.5") != std::string::npos,
              mode.encode)
        << log;
    EXPECT_EQ(OnTheDevice().decoded - before.decoded, mode.decode ? 30 : 0) << log;
    EXPECT_EQ(OnTheDevice().encoded - before.encoded, mode.encode ? 30 : 0) << log;
    MediaInfo out;
    ASSERT_TRUE(test::InspectMedia(dir / mode.what / "phone.mp4", out, true, error)) << error;
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 360);
    ASSERT_EQ(out.frameTimes.size(), 30u);
    // Frame indices must match exactly, and each frame time must be within 1 ms of the software
    // output, for the picture scaled to 640 x 360.
    EXPECT_EQ(out.frameIndices, software.frameIndices);
    for (size_t i = 0; i < 30; ++i)
      EXPECT_NEAR(out.frameTimes[i], software.frameTimes[i], 0.001) << i;
    EXPECT_NEAR(out.audioEnd, software.audioEnd, 0.05);
  }
}

// An encoder that cannot start hands the pictures to libx264 with the software path's rules: the
// output has the software path's picture types and key frames, frames and times.
TEST_F(NvidiaBackEndTest, AnEncoderThatCannotStartGivesTheSoftwarePathsStream) {
  const auto input = Clip("gop.mp4", {.width = 640,
                                      .height = 360,
                                      .fpsNum = 30,
                                      .frames = 90,
                                      .gop = 30,
                                      .bFrames = 2,
                                      .audio = true});
  // The software run must contain B pictures, or matching its shape would not show that the
  // fallback keeps them.
  ASSERT_EQ(Stamp({input}, dir / "software"), 1) << callbacks.log();
  MediaInfo software;
  std::string error;
  ASSERT_TRUE(test::InspectMedia(dir / "software" / "gop.mp4", software, true, error)) << error;
  ASSERT_EQ(software.pictureTypes.size(), 90u);
  EXPECT_NE(software.pictureTypes.find('B'), std::string::npos) << software.pictureTypes;

  // The emulator refuses the encode session, so NVENC cannot start while NVDEC runs normally.
  emulator.Configure("session-refused");
  UseNvidia(true, true);
  const JobThreads threads = NvidiaThreads(settings, NvidiaEmulator::Paths());
  callbacks.Clear();
  const Pictures before = OnTheDevice();
  // The explicit thread set makes the run use NvidiaThreads with the emulator's paths.
  ASSERT_EQ(Stamp({input}, dir / "fallback", &threads), 1) << callbacks.log();
  // Decoded on the device, encoded by libx264.
  EXPECT_EQ(OnTheDevice().decoded - before.decoded, 90) << callbacks.log();
  EXPECT_EQ(OnTheDevice().encoded - before.encoded, 0) << callbacks.log();
  const std::string log = callbacks.log();
  EXPECT_NE(log.find("; encoding in software instead"), std::string::npos) << log;
  EXPECT_NE(log.find("nvidia: decoding with NVDEC"), std::string::npos) << log;
  MediaInfo fallback;
  ASSERT_TRUE(test::InspectMedia(dir / "fallback" / "gop.mp4", fallback, true, error)) << error;
  EXPECT_TRUE(test::SameStreamShape(software, fallback));
}

// NVDEC takes the access units of the track the file check chose, not the first video track.
TEST_F(NvidiaBackEndTest, NvdecDecodesTheVideoTrackTheFileCheckChose) {
  const auto first = Clip("first.mp4", {.width = 640, .height = 360, .frames = 20, .audio = true});
  const auto second = Clip("second.mp4", {.fpsNum = 10, .frames = 30});
  const auto input = dir / "two-tracks.mp4";
  // ffmpeg muxes the video of the 20-frame first clip, the video of the 30-frame 10 fps second
  // clip and the first clip's audio. It marks the second video track as default and clears that
  // flag on the first; a nonzero exit fails the test before any stamping.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + first.string() + "' -i '" + second.string() +
                         "' -map 0:v -map 1:v -map 0:a -c copy -disposition:v:0 0 "
                         "-disposition:v:1 default '" +
                         input.string() + "'")
                            .c_str()),
            0);
  UseNvidia(true, false);
  const Pictures before = OnTheDevice();
  ASSERT_EQ(Stamp({input}, dir / "out"), 1) << callbacks.log();
  const std::string log = callbacks.log();
  // 30 decoded pictures and 30 packets ending at 3.0 s (30 frames at 10 per second) show the
  // default second track was decoded; the first track would have given 20.
  EXPECT_EQ(OnTheDevice().decoded - before.decoded, 30) << log;
  EXPECT_EQ(OnTheDevice().encoded - before.encoded, 0) << log;
  EXPECT_NE(log.find("nvidia: decoding with NVDEC"), std::string::npos) << log;
  MediaInfo out;
  std::string error;
  ASSERT_TRUE(test::InspectMedia(dir / "out" / "two-tracks.mp4", out, false, error)) << error;
  EXPECT_EQ(out.videoPackets, 30);
  EXPECT_NEAR(out.videoEnd, 3.0, 0.01);
}

// Each driver failure the emulator injects: a failure at start falls back to software with a
// line that says so; a failure mid-stream fails the file (its output removed) and the batch goes
// on. The user's lines say it in words; the driver's code is on a debug line. Nothing of the
// driver is left over either way.
TEST_F(NvidiaBackEndTest, EveryDriverFailureFallsBackOrFailsTheFileCleanly) {
  const ClipOptions options{.width = 640,
                            .height = 360,
                            .fpsNum = 30,
                            .frames = 30,
                            .gop = 10,
                            .bFrames = 2,
                            .audio = true};
  const auto first = Clip("first.mp4", options);
  const auto second = Clip("second.mp4", options);
  const NvidiaLibraryPaths emulated = NvidiaEmulator::Paths();
  // Builds a path set from the emulator's paths with one library swapped.
  const auto with = [&emulated](auto change) {
    NvidiaLibraryPaths paths = emulated;
    change(paths);
    return paths;
  };
  struct Case {
    const char* what;
    std::string config;
    NvidiaLibraryPaths paths;
    int stamped;  // of the two files
    std::vector<std::string> lines;
    // The pictures of both files the device decoded and encoded, from .first to .second: exact
    // where the device took whole files, at least the second's where the first failed on it.
    std::pair<int, int> decoded, encoded;
    // At least one of these, where the encoder or the decoder may be the first to notice.
    std::vector<std::string> anyLine = {};
    // Debug lines: the failed call with the driver's code.
    std::vector<std::string> debug = {};
  };
  // kBoth is all 60 pictures of the two 30-frame files. kAtLeastTheSecond is 30 to 60: the second
  // file's pictures plus however many of the first went through before its failure.
  constexpr std::pair<int, int> kNone{0, 0}, kBoth{60, 60}, kAtLeastTheSecond{30, 60};
  // The expected fallback lines name the first file in angle brackets and the stage that gave up
  // on it.
  const std::string decodeFallback = "nvidia: NVDEC cannot decode <" + first.string() + ">: ";
  const std::string encodeFallback = "nvidia: NVENC cannot encode <" + first.string() + ">: ";
  const Case cases[] = {
      {"CUDA library missing",
       "",
       with([](auto& p) { p.cuda = "/nonexistent/libcuda.so.1"; }),
       2,
       {decodeFallback + "the CUDA driver /nonexistent/libcuda.so.1 cannot be loaded; decoding in "
                         "software instead",
        encodeFallback + "the CUDA driver /nonexistent/libcuda.so.1 cannot be loaded; encoding in "
                         "software instead"},
       kNone,
       kNone},
      {"NVDEC entry point missing",
       "",
       with([](auto& p) { p.nvdec = STAND_IN_NVCUVID_WITHOUT_MAP_FRAME; }),
       2,
       {"Failed to find required function \"cuvidMapVideoFrame64\"",
        "cannot be used; decoding in software instead"},
       kNone,
       kBoth},
      {"NVENC library missing",
       "",
       with([](auto& p) { p.nvenc = "/nonexistent/libnvidia-encode.so.1"; }),
       2,
       {encodeFallback + "the NVENC library /nonexistent/libnvidia-encode.so.1 cannot be used; "
                         "encoding in software instead",
        "nvidia: decoding with NVDEC"},
       kBoth,
       kNone},
      {"cuInit fails",
       "cuinit-fails",
       emulated,
       2,
       {decodeFallback + "the NVIDIA driver does not match its kernel module; restart the "
                         "computer or install the driver again; decoding in software instead"},
       kNone,
       kNone,
       {},
       {"nvidia: cuInit failed with CUDA_ERROR_SYSTEM_DRIVER_MISMATCH (803)"}},
      {"no device",
       "devices:",
       emulated,
       2,
       {encodeFallback + "the NVIDIA driver finds no GPU; encoding in software instead"},
       kNone,
       kNone,
       {},
       {"nvidia: cuInit failed with CUDA_ERROR_NO_DEVICE (100)"}},
      {"compute capability below 3.0",
       "devices:2.1",
       emulated,
       2,
       {"Emulated GPU 2.1 has compute capability 2.1; 3.0 or newer is needed; decoding in "
        "software"},
       kNone,
       kNone},
      {"decoder refused",
       "decoder-refused",
       emulated,
       2,
       {decodeFallback + "the GPU or its driver does not support this video; decoding in "
                         "software instead",
        "nvidia: encoding with NVENC"},
       kNone,
       kBoth,
       {},
       {"nvidia: cuvidCreateDecoder failed with CUDA_ERROR_NOT_SUPPORTED (801)"}},
      {"encode session refused",
       "session-refused",
       emulated,
       2,
       {encodeFallback + "the GPU refuses another encode session; close other programs that "
                         "encode video on it; encoding in software instead",
        "nvidia: decoding with NVDEC"},
       kBoth,
       kNone,
       {},
       {"nvidia: nvEncOpenEncodeSessionEx returned NV_ENC_ERR_OUT_OF_MEMORY (10)"}},
      {"a map fails before the first picture",
       "map-fails:0",
       emulated,
       2,
       {decodeFallback +
        "the GPU could not hand over a decoded picture; decoding in software instead"},
       kAtLeastTheSecond,
       kBoth,
       {},
       {"nvidia: cuvidMapVideoFrame64 failed with CUDA_ERROR_MAP_FAILED (205) at picture 0"}},
      {"a map fails at picture 7",
       "map-fails:7",
       emulated,
       1,
       {"nvidia: NVDEC failed after 7 pictures of <" + first.string() +
            ">: the GPU could not hand over a decoded picture",
        "engine: removed the unfinished output"},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       {},
       {"nvidia: cuvidMapVideoFrame64 failed with CUDA_ERROR_MAP_FAILED (205) at picture 7"}},
      {"device lost while decoding",
       "decode-lost:12",
       emulated,
       1,
       {"engine: removed the unfinished output"},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       {"nvidia: NVDEC failed after", "NVIDIA GPU encoder failed after"}},
      {"device lost while encoding",
       "encode-lost:12",
       emulated,
       1,
       {"NVIDIA GPU encoder failed after 12 pictures of <" + first.string() +
        ">: the GPU is no longer there; restart the computer to use the GPU again"},
       kAtLeastTheSecond,
       kAtLeastTheSecond,
       {},
       {"nvidia: nvEncEncodePicture returned NV_ENC_ERR_DEVICE_NOT_EXIST (5) at picture 12"}},
      {"encoder busy for three calls",
       "busy:3",
       emulated,
       2,
       {"nvidia: encoding with NVENC"},
       kBoth,
       kBoth},
      {"asynchronous mode with late events",
       "async,late-events:20",
       emulated,
       2,
       {"nvidia: encoding with NVENC on Emulated GPU 7.5 (asynchronous, 6 buffers, 2 B-frames)"},
       kBoth,
       kBoth},
      {"no B-frames",
       "no-bframes",
       emulated,
       2,
       {"(synchronous, 4 buffers, 0 B-frames)"},
       kBoth,
       kBoth},
      {"a driver without the video source",
       "",
       with([](auto& p) { p.nvdec = NvidiaEmulator::NvdecWithoutSource(); }),
       2,
       {"nvidia: decoding with NVDEC"},
       kBoth,
       kBoth},
  };
  // Both stages are asked for on the GPU in every case; what each case breaks is set by the
  // emulator configuration and the library paths.
  UseNvidia(true, true);
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emulator.Configure(c.config);
    // Each run gets its own numbered folder, so outputs of earlier cases are never counted.
    const auto folder = dir / ("run" + std::to_string(run++));
    const JobThreads threads = NvidiaThreads(settings, c.paths);
    callbacks.Clear();
    const Pictures before = OnTheDevice();
    const int busyBefore = emulator.Counter("busyAnswers");
    // Stamp takes the thread set, so both stages run on NvidiaThreads bound to this case's paths.
    EXPECT_EQ(Stamp({first, second}, folder, &threads), c.stamped) << callbacks.log();
    const int decoded = OnTheDevice().decoded - before.decoded;
    const int encoded = OnTheDevice().encoded - before.encoded;
    EXPECT_GE(decoded, c.decoded.first) << callbacks.log();
    EXPECT_LE(decoded, c.decoded.second) << callbacks.log();
    EXPECT_GE(encoded, c.encoded.first) << callbacks.log();
    EXPECT_LE(encoded, c.encoded.second) << callbacks.log();
    // For a busy:N configuration the encoder must have been answered busy exactly N times; every
    // other case expects no busy answer at all.
    EXPECT_EQ(emulator.Counter("busyAnswers") - busyBefore,
              c.config.starts_with("busy:") ? std::stoi(c.config.substr(5)) : 0);
    // The folder must hold exactly the stamped files, so a failed file's partial output was
    // removed. The second file is present in every case, so the batch went on past the failure.
    EXPECT_EQ(FilesIn(folder), size_t(c.stamped)) << callbacks.log();
    EXPECT_EQ(std::filesystem::exists(folder / "second.mp4"), true) << callbacks.log();
    if (!c.anyLine.empty()) {
      EXPECT_TRUE(std::any_of(c.anyLine.begin(), c.anyLine.end(), [&](const std::string& line) {
        return callbacks.log().find(line) != std::string::npos;
      })) << callbacks.log();
    }
    for (const std::string& line : c.lines)
      EXPECT_NE(callbacks.log().find(line), std::string::npos) << line << "\n" << callbacks.log();
    // The driver's code is looked for only in debug lines, while ExpectNoDriverCodeInUsersLines
    // keeps it out of every other level.
    for (const std::string& line : c.debug) {
      EXPECT_NE(callbacks.log(LogLevel::kDebug).find(line), std::string::npos) << line << "\n"
                                                                               << callbacks.log();
    }
    ExpectNoDriverCodeInUsersLines();
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
    EXPECT_EQ(emulator.Counter("violations"), 0) << emulator.Report();
  }
}

// Unlike a failure at start, an encoder that stays busy or a bitstream buffer too small for a
// picture fails the file. The result is no output, an error line in words for the user, and the
// status name on a debug line.
TEST_F(NvidiaBackEndTest, AnEncoderBusyForTooLongOrABitstreamBufferTooSmallFailsTheFile) {
  const auto input = Clip("clip.mp4", {.width = 640, .height = 360, .fpsNum = 30, .frames = 20});
  const struct {
    const char* config;
    const char* line;
    const char* debug;
  } kCases[] = {
      {"busy:1000000",
       ">: the NVIDIA encoder stayed busy; close other programs that encode video on the GPU",
       "nvidia: nvEncEncodePicture returned NV_ENC_ERR_ENCODER_BUSY (18) at picture 0"},
      {"bitstream:500", ">: a compressed picture did not fit the encoder's buffer",
       "nvidia: nvEncEncodePicture returned NV_ENC_ERR_NOT_ENOUGH_BUFFER (14) at picture 0"},
  };
  // Only encoding is on the GPU here, so software decoding feeds NVENC.
  UseNvidia(false, true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.config);
    emulator.Configure(c.config);
    callbacks.Clear();
    const auto folder = dir / c.config;
    // Stamp returns the number of files stamped, so 0 means the only file failed.
    EXPECT_EQ(Stamp({input}, folder), 0);
    EXPECT_EQ(FilesIn(folder), 0u);
    EXPECT_NE(callbacks.log(LogLevel::kError).find(c.line), std::string::npos) << callbacks.log();
    EXPECT_NE(callbacks.log(LogLevel::kDebug).find(c.debug), std::string::npos) << callbacks.log();
    ExpectNoDriverCodeInUsersLines();
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

// A 300-frame clip is started through BatchRun as the front end would start it, so the stop can
// come while the run is still going.
TEST_F(NvidiaBackEndTest, AStopEndsTheRunAndFreesEveryDriverObject) {
  const auto input = Clip("long.mp4", {.width = 640, .height = 360, .fpsNum = 30, .frames = 300});
  UseNvidia(true, true);
  BatchRequest request;
  request.files = {input};
  request.outputFolder = dir / "out";
  request.description = JobDescriptionFrom(settings);
  BatchRun run(state, formats, callbacks, powerOff);
  const Pictures before = OnTheDevice();
  ASSERT_TRUE(test::StartAsFrontEnd(run, request, formats, callbacks));
  // The stop comes while both NVDEC and NVENC work on the file, so there is something to free.
  const auto working = [&] {
    const Pictures now = OnTheDevice();
    return now.decoded > before.decoded && now.encoded > before.encoded;
  };
  // Polls every 10 ms, for up to 60 s, until both the decoded and encoded counts have moved, so
  // the stop arrives while the device is working on the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!working() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(working()) << callbacks.log();
  // Nonzero counts of contexts, decoders and sessions show there are driver objects for the stop
  // to free.
  EXPECT_GT(emulator.Counter("contexts"), 0) << emulator.Report();
  EXPECT_GT(emulator.Counter("decoders"), 0) << emulator.Report();
  EXPECT_GT(emulator.Counter("sessions"), 0) << emulator.Report();
  // Once Wait returns, nothing counts as stamped, the output folder is empty and fewer than all
  // 300 pictures were encoded; TearDown then checks that every driver object was freed.
  run.Stop();
  run.Wait();
  EXPECT_EQ(run.StampedCount(), 0);
  EXPECT_EQ(FilesIn(dir / "out"), 0u) << callbacks.log();
  EXPECT_LT(OnTheDevice().encoded - before.encoded, 300) << callbacks.log();
}

}  // namespace
}  // namespace quarvix
