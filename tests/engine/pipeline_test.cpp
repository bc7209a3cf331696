// Real files through the whole batch: the file check, decoding, stamping, encoding and naming,
// read back independently with libavformat.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/batch_run.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "support/batch_fixture.h"
#include "support/box_builder.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::ClipOptions;
using test::MediaInfo;

// Records what a batch reports. One mutex guards all fields, so callbacks can arrive from other
// threads while the test reads after Wait. Nothing is cleared between Stamp calls, so log and
// statuses build up over a test.
class Collector : public BatchCallbacks {
 public:
  void SelectEntry(int) override {}
  void AppendLog(const LogEntry& entry) override {
    const std::string& line = entry.line;
    std::lock_guard lock(mutex_);
    log_ += line;
    // Each entry ends in a newline, so a search for '\n' after a found phrase reaches the end of
    // its line.
    if (line.empty() || line.back() != '\n') log_ += '\n';
  }
  void Progress(float percent) override {
    std::lock_guard lock(mutex_);
    lastProgress_ = percent;
  }
  void Message(const std::string& text, const std::string&, MessageIcon) override {
    std::lock_guard lock(mutex_);
    message_ = text;
  }
  void RunStateChanged(RunState) override {}
  void FileFinished(const FileOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(outcome.status);
  }

  std::string log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::string message() {
    std::lock_guard lock(mutex_);
    return message_;
  }
  float lastProgress() {
    std::lock_guard lock(mutex_);
    return lastProgress_;
  }
  // Why each file ended as it did, in the order they ended.
  std::vector<Status> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  Status lastStatus() {
    std::lock_guard lock(mutex_);
    // An empty Status when no file has ended yet.
    return statuses_.empty() ? Status() : statuses_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<Status> statuses_;
  std::string log_;
  std::string message_;
  float lastProgress_ = 0;
};

// Answers every shutdown request with false.
class NoPowerOff : public PowerOff {
 public:
  bool Request() override { return false; }
};

// The whole file as bytes, compared before and after a run to show the input was not written.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every test allocates the pool once and creates dir/out, where each run writes.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state.pool.Allocate());
    ResetSettings(settings);
    formats = FormatTables::Defaults();
    std::filesystem::create_directories(dir / "out");
  }

  std::filesystem::path Clip(const std::string& name, const ClipOptions& clipOptions) {
    std::string error;
    const auto path = dir / name;
    EXPECT_TRUE(test::GenerateClip(path, clipOptions, &error)) << error;
    return path;
  }

  // Stamps the files into dir/out and waits for the batch to end.
  void Stamp(std::vector<std::filesystem::path> files) {
    // A new BatchRun per call shares state, formats and callbacks, and StampedCount is read only
    // after Wait returns.
    BatchRequest request;
    request.files = std::move(files);
    request.outputFolder = dir / "out";
    request.description = JobDescriptionFrom(settings);
    BatchRun run(state, formats, callbacks, powerOff);
    ASSERT_TRUE(test::StartAsFrontEnd(run, request, formats, callbacks));
    run.Wait();
    stamped = run.StampedCount();
  }

  // With decode, pictures are decoded at 480 x 270 to read frame indices and times; without it
  // only container facts are read.
  MediaInfo Inspect(const std::filesystem::path& path, bool decode = false) {
    MediaInfo info;
    std::string error;
    EXPECT_TRUE(test::InspectMedia(path, info, decode, error, decode ? 480 : 0, decode ? 270 : 0))
        << error;
    return info;
  }

  test::TempDir dir;
  JobState state;
  AppSettings settings;
  FormatTables formats;
  Collector callbacks;
  NoPowerOff powerOff;
  int stamped = 0;
};

// A 1080p clip at 29.97 fps with B-frames, sound and a 90-degree rotation. The decoded frame
// indices 0 to 59 prove that no picture was dropped, repeated or reordered.
TEST_F(PipelineTest, StampedCopyKeepsFramesTimingSoundRotationAndRecordingTime) {
  ClipOptions clipOptions;
  clipOptions.width = 1920;
  clipOptions.height = 1080;
  clipOptions.fpsNum = 30000;
  clipOptions.fpsDen = 1001;
  clipOptions.frames = 60;
  clipOptions.gop = 15;
  clipOptions.bFrames = 2;
  clipOptions.audio = true;
  clipOptions.rotation = 90;
  const auto input = Clip("MVI_0001.MP4", clipOptions);
  const std::string before = ReadAll(input);
  // On a video turned by 90 degrees the stamps run upwards from row H - posX; keep them above
  // the rows that carry the frame index.
  settings.dateStamp.posX = settings.timeStamp.posX = 380;

  Stamp({input});
  ASSERT_EQ(stamped, 1) << callbacks.log();
  EXPECT_EQ(callbacks.message(), "All files stamped successfully!");
  EXPECT_FLOAT_EQ(callbacks.lastProgress(), 100.0f);
  // The input's bytes are the same after the run.
  EXPECT_EQ(ReadAll(input), before);

  const MediaInfo source = Inspect(input);
  const MediaInfo out = Inspect(dir / "out" / "MVI_0001.mp4", true);
  EXPECT_EQ(out.videoCodec, "h264");
  EXPECT_EQ(out.audioCodec, "aac");
  EXPECT_EQ(out.width, 1920);
  EXPECT_EQ(out.height, 1080);
  EXPECT_EQ(out.videoPackets, 60);
  // One frame lasts 1001/30000, about 0.0334 s, and is the tolerance for the video's end.
  const double frame = 1001.0 / 30000;
  EXPECT_NEAR(out.videoEnd, source.videoEnd, frame);
  EXPECT_NEAR(out.audioEnd, out.videoEnd, 0.05);
  EXPECT_EQ(out.audioChannels, 2);
  EXPECT_EQ(out.rotation, source.rotation);
  EXPECT_EQ(out.rotation, 90);
  EXPECT_EQ(out.creationTime, source.creationTime);
  ASSERT_EQ(out.frameIndices.size(), 60u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(out.frameIndices[i], i);
}

// A factor of 5 keeps frames 0, 5, ..., 55, which is 12 frames, each lasting 1001/30000 s, so the
// video ends near 0.4004 s. The default pattern names the file from the first and last stamped
// times.
TEST_F(PipelineTest, SpeedUpKeepsEveryFifthFrameAndRenamesFromTheStampedTimes) {
  ClipOptions clipOptions;
  clipOptions.width = 640;
  clipOptions.height = 360;
  clipOptions.fpsNum = 30000;
  clipOptions.fpsDen = 1001;
  clipOptions.frames = 60;
  clipOptions.audio = true;
  const auto input = Clip("trip.mov", clipOptions);
  settings.speedUp = 1;
  settings.speedUpFactor = 5;
  settings.outputSizeIndex = 7;
  settings.renameOutput = 1;

  Stamp({input});
  ASSERT_EQ(stamped, 1) << callbacks.log();
  // The last stamped frame is frame 55, 1.835 s after 21:50:38.
  const auto output = dir / "out" / "trip-20201225215038-201225215039.mp4";
  ASSERT_TRUE(std::filesystem::exists(output)) << callbacks.log();
  // No temporary file is left behind by the rename.
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "tmpZeloout.mp4"));
  const MediaInfo out = Inspect(output, true);
  EXPECT_EQ(out.videoPackets, 12);
  EXPECT_NEAR(out.videoEnd, 12 * 1001.0 / 30000, 0.001);
  EXPECT_NEAR(out.audioEnd, out.videoEnd, 0.05);
  ASSERT_EQ(out.frameIndices.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.frameIndices[i], i * 5);
}

// Frames 0 to 29 are 1/30 s apart and 30 to 44 are 1/15 s apart. Each output frame must keep its
// source time within 1 ms, not be evened out.
TEST_F(PipelineTest, VariableFrameRateKeepsItsPaceAndItsSound) {
  // One second at 30 fps, then one at 15 fps.
  const auto input = Clip(
      "phone.mp4",
      {.width = 640, .height = 360, .fpsNum = 30, .frames = 45, .halfRateFrom = 30, .audio = true});
  settings.outputSizeIndex = 7;
  Stamp({input});
  ASSERT_EQ(stamped, 1) << callbacks.log();
  const MediaInfo source = Inspect(input, true);
  const MediaInfo out = Inspect(dir / "out" / "phone.mp4", true);
  ASSERT_EQ(out.frameTimes.size(), 45u);
  ASSERT_EQ(source.frameTimes.size(), 45u);
  for (size_t i = 0; i < 45; ++i) EXPECT_NEAR(out.frameTimes[i], source.frameTimes[i], 0.001) << i;
  // The video ends within one frame of the source's, the sound within 50 ms of the source's.
  EXPECT_NEAR(out.videoEnd, source.videoEnd, 1.0 / 15);
  EXPECT_NEAR(out.audioEnd, source.audioEnd, 0.05);
  EXPECT_NEAR(out.audioEnd, out.videoEnd, 0.05);
}

// Frame 89 at 89 x 1001/30000 is about 2.97 s, which gives 21:50:40. Taking sample 178 instead
// would give about 5.94 s, which is 21:50:43, and a different name.
TEST_F(PipelineTest, InterlacedFramesTakeTheTimeOfTheirOwnSample) {
  // Both fields of a frame sit in one sample, so frame i is sample i, not 2i.
  const auto input = Clip("ilace.mp4", {.width = 640,
                                        .height = 360,
                                        .fpsNum = 30000,
                                        .fpsDen = 1001,
                                        .frames = 90,
                                        .interlaced = true});
  settings.outputSizeIndex = 7;
  settings.renameOutput = 1;
  ASSERT_TRUE(SetFieldText(settings.renamePattern, "@N-@f-@l"));
  Stamp({input});
  ASSERT_EQ(stamped, 1) << callbacks.log();
  // Frame 89 is shown 2.97 s after 21:50:38.
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "ilace-215038-215040.mp4")) << callbacks.log();
}

// Every kind of file that cannot be stamped: a clear line in the log, a counted failure, no
// output, and the input exactly as it was.
TEST_F(PipelineTest, UnusableInputsFailWithAReasonAndStayUntouched) {
  ClipOptions clipOptions;
  clipOptions.frames = 30;
  const auto good = Clip("good.mp4", clipOptions);
  const std::string clip = ReadAll(good);

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
    StatusCode code;
  };
  // Three minimal movies built from boxes: one with an hvc1 sample entry, one whose only track has
  // a sound handler, and one with an mvex box in moov.
  test::MovieParams hevcParams;
  hevcParams.sampleEntry = "hvc1";
  const test::Box hevc = test::MinimalMovie(hevcParams);
  test::Box noVideo = test::MinimalMovie();
  noVideo.Child("moov/trak/mdia/hdlr") = test::Hdlr("", "soun");
  const auto bytesOf = [](const test::Box& box) {
    const std::vector<uint8_t> data = box.Serialize();
    return std::string(data.begin(), data.end());
  };
  test::Box fragmented = test::MinimalMovie();
  fragmented.Child("moov").Add(test::Box("mvex"));
  // The pictures' bytes zeroed: the tables are fine, nothing decodes.
  std::string zeroed = clip;
  // find returns the box type; the big-endian 32-bit size sits in the four bytes before it,
  // counted from the box start at mdat - 4. Only the payload after the type is zeroed.
  const size_t mdat = zeroed.find("mdat");
  const size_t mdatEnd = mdat - 4 +
                         ((uint8_t(zeroed[mdat - 4]) << 24) | (uint8_t(zeroed[mdat - 3]) << 16) |
                          (uint8_t(zeroed[mdat - 2]) << 8) | uint8_t(zeroed[mdat - 1]));
  std::fill(zeroed.begin() + mdat + 4, zeroed.begin() + mdatEnd, '\0');
  // An empty reason only checks the status code and that its message is a log line.
  const std::vector<Case> cases = {
      {"notes.mp4", "These are not the droids you are looking for.\n",
       "is not MPEG4 format video file", StatusCode::kUnusableInput},
      {"empty.mp4", "", "is not MPEG4 format video file", StatusCode::kUnusableInput},
      // Its movie box is gone with the second half: nothing says it was a video.
      {"truncated.mp4", clip.substr(0, clip.size() / 2), "", StatusCode::kUnusableInput},
      {"hevc.mp4", bytesOf(hevc), "uses HEVC (H.265) video, which cannot be stamped",
       StatusCode::kUnusableInput},
      {"fragmented.mp4", bytesOf(fragmented), "is a fragmented MP4, which cannot be stamped",
       StatusCode::kUnusableInput},
      {"novideo.mp4", bytesOf(noVideo), "", StatusCode::kUnusableInput},
      {"zeroed.mp4", zeroed, "could be decoded", StatusCode::kDamagedInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = dir / c.name;
    std::ofstream(input, std::ios::binary) << c.bytes;
    Stamp({input});
    // Each case is a separate batch of one file, so the message counts 0 out of 1.
    EXPECT_EQ(stamped, 0);
    EXPECT_EQ(callbacks.message(), "0 out of 1 files stamped successfully, view log for detail.");
    EXPECT_NE(callbacks.log().find(std::string("<") + input.string() + ">"), std::string::npos)
        << callbacks.log();
    // The reason is a line of the log, and says what kind of failure it was.
    const Status status = callbacks.lastStatus();
    EXPECT_EQ(status.code, c.code) << StatusCodeName(status.code) << ": " << status.message;
    EXPECT_FALSE(status.message.empty());
    EXPECT_NE(callbacks.log().find(status.message), std::string::npos) << callbacks.log();
    if (*c.reason) {
      EXPECT_NE(status.message.find(c.reason), std::string::npos) << status.message;
    }
    // The input is unchanged and dir/out is empty, so a failure leaves no partial or temporary
    // file.
    EXPECT_EQ(ReadAll(input), c.bytes);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  }

  // A path that does not exist fails at opening, before any format check.
  Stamp({dir / "missing.mp4"});
  EXPECT_EQ(stamped, 0);
  EXPECT_NE(callbacks.log().find("Cannot open video file <" + (dir / "missing.mp4").string()),
            std::string::npos);
}

// RLIMIT_FSIZE limits the whole process to 256 KiB per file. SIGXFSZ is ignored so that an
// over-limit write fails with EFBIG ("File too large") instead of ending the test. Both are
// restored right after the run.
TEST_F(PipelineTest, FullDiskFailsTheFileLeavesNothingAndTheNextFileStillWorks) {
  ClipOptions big;
  big.width = 1280;
  big.height = 720;
  big.frames = 100;
  big.audio = true;
  const auto input = Clip("clip.mp4", big);
  const auto small = Clip("small.mp4", {.frames = 5});
  const std::string before = ReadAll(input);
  settings.bitrateTenths = 20;
  // A file-size limit makes every write past 256 KiB fail, as a full disk would.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The 5-frame file after the failed one shows that the batch goes on.
  Stamp({input, small});
  setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(stamped, 1) << callbacks.log();
  const std::string log = callbacks.log();
  EXPECT_NE(log.find("Cannot write output file <" + (dir / "out" / "tmpZeloout-").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(">: File too large"), std::string::npos) << log;
  EXPECT_NE(log.find(input.filename().string() + ": not stamped, writing the output failed"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("engine: removed the unfinished output"), std::string::npos) << log;
  // The reason is the write's own line, not the step that failed after it; the limit is no full
  // disk, so the output cannot be written.
  const std::vector<Status> statuses = callbacks.statuses();
  // One status per file in the order they ended: the big clip's write failure first, then the
  // small clip's success.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].code, StatusCode::kCannotWrite);
  EXPECT_EQ(statuses[0].message.rfind("Cannot write output file <", 0), 0u) << statuses[0].message;
  EXPECT_TRUE(statuses[1].ok());
  EXPECT_EQ(ReadAll(input), before);
  // Only the small file's output is left.
  std::vector<std::string> names;
  // Any leftover temporary file would show here next to small.mp4.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"small.mp4"});
}

// The clip is written with faststart and keyframes every 5 frames. Cutting at packet 25's offset
// keeps the full tables but loses the pictures from 25 on.
TEST_F(PipelineTest, ASourceCutShortKeepsWhatItHoldsButCountsAsFailed) {
  // A recording that ended without its last pictures, and one whose chunk table points past
  // the end of the file: both tables promise 40 frames.
  const auto full = Clip("full.mp4", {.frames = 40, .gop = 5, .audio = true, .faststart = true});
  const std::string bytes = ReadAll(full);
  std::vector<test::PacketSpan> spans;
  std::string error;
  ASSERT_TRUE(test::PacketSpans(full, false, spans, error)) << error;
  ASSERT_EQ(spans.size(), 40u);
  const auto cut = dir / "cut.mp4";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, spans[25].offset);
  std::string moved = bytes;
  // In stco, the entry count follows the type and four bytes of version and flags, and the 32-bit
  // offsets begin at +12. The last one is overwritten with 0x7f bytes, a position far beyond the
  // file's end.
  const size_t stco = moved.find("stco");
  ASSERT_NE(stco, std::string::npos);
  // The last chunk offset, far beyond the file.
  const uint32_t entries = (uint8_t(moved[stco + 8]) << 24) | (uint8_t(moved[stco + 9]) << 16) |
                           (uint8_t(moved[stco + 10]) << 8) | uint8_t(moved[stco + 11]);
  ASSERT_GT(entries, 1u) << "the pictures lie in one chunk";
  const size_t last = stco + 12 + 4 * (entries - 1);
  for (int i = 0; i < 4; ++i) moved[last + i] = '\x7f';
  const auto pointing = dir / "pointing.mp4";
  std::ofstream(pointing, std::ios::binary) << moved;

  for (const auto& input : {cut, pointing}) {
    SCOPED_TRACE(input.filename());
    Stamp({input});
    EXPECT_EQ(stamped, 0);
    const std::string log = callbacks.log();
    const size_t said = log.find(" of 40 frames could be read from " + input.string() +
                                 "; the file is damaged or cut short.");
    ASSERT_NE(said, std::string::npos) << log;
    // The count is the number just after the "Only " that starts the found line.
    const int read = std::stoi(log.substr(log.rfind("Only ", said) + 5));
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 40);
    // Damaged input, and the reason is that line, though the output is kept.
    EXPECT_EQ(callbacks.lastStatus(),
              Status(StatusCode::kDamagedInput,
                     log.substr(log.rfind("Only ", said),
                                log.find('\n', said) - log.rfind("Only ", said))));
    // What could be read is kept, under the input's name.
    const MediaInfo out = Inspect(dir / "out" / input.filename());
    // The kept output holds exactly the frames the log says could be read.
    EXPECT_EQ(out.videoPackets, read);
    std::filesystem::remove(dir / "out" / input.filename());
  }
}

// Packet 50's bytes are zeroed, so the stream is no longer valid at that point. At 3.0 s for 75
// frames, the clip runs at 25 fps.
TEST_F(PipelineTest, ADamagedAudioPacketNeverEndsTheSound) {
  const auto input = Clip("sound.mp4", {.frames = 75, .audio = true});
  std::vector<test::PacketSpan> spans;
  std::string error;
  ASSERT_TRUE(test::PacketSpans(input, true, spans, error)) << error;
  ASSERT_GT(spans.size(), 60u);
  std::string bytes = ReadAll(input);
  std::fill_n(bytes.begin() + spans[50].offset, spans[50].size, '\0');
  std::ofstream(input, std::ios::binary) << bytes;

  // Copied as it is; and re-encoded (as a speed-up needs), with silence in its place.
  for (const int speedUp : {0, 1}) {
    SCOPED_TRACE(speedUp);
    settings.speedUp = speedUp;
    settings.speedUpFactor = 2;
    Stamp({input});
    ASSERT_EQ(stamped, 1) << callbacks.log();
    const MediaInfo out = Inspect(dir / "out" / "sound.mp4");
    // A factor of 2 keeps frames 0, 2, ..., 74, which is 38 frames, and 38/25 = 1.52 s. Without a
    // speed-up the full 3.0 s is kept.
    EXPECT_NEAR(out.videoEnd, speedUp ? 1.52 : 3.0, 0.05);
    EXPECT_NEAR(out.audioEnd, out.videoEnd, 0.05);
    std::filesystem::remove(dir / "out" / "sound.mp4");
  }
  // The log spans both runs, so the line may come from either run.
  EXPECT_NE(callbacks.log().find("media: 1 damaged audio packets of <" + input.string() +
                                 "> were replaced by silence"),
            std::string::npos)
      << callbacks.log();
}

// The last source packet may be cut at the video's end, so one fewer copied packet is allowed, and
// it is left out of the byte comparison.
TEST_F(PipelineTest, AacSoundIsCopiedUnchanged) {
  const auto input = Clip("sound.mp4", {.frames = 50, .audio = true});
  std::vector<test::PacketSpan> source, copied;
  std::string error;
  ASSERT_TRUE(test::PacketSpans(input, true, source, error)) << error;
  Stamp({input});
  ASSERT_EQ(stamped, 1) << callbacks.log();
  const auto output = dir / "out" / "sound.mp4";
  ASSERT_TRUE(test::PacketSpans(output, true, copied, error)) << error;
  // The same packets, byte for byte, as far as the video goes.
  const std::string in = ReadAll(input), out = ReadAll(output);
  ASSERT_GE(copied.size(), source.size() - 1);
  for (size_t i = 0; i + 1 < source.size(); ++i) {
    ASSERT_EQ(copied[i].size, source[i].size) << i;
    EXPECT_EQ(out.compare(copied[i].offset, copied[i].size, in, source[i].offset, source[i].size),
              0)
        << i;
  }
  const MediaInfo info = Inspect(output);
  EXPECT_NEAR(info.audioEnd, info.videoEnd, 0.05);
}

// The height becomes 1080 and the width keeps the shape: 640 x 480 gives 1080 x 4/3 = 1440, and
// 1080 x 1440 gives 1080 x 1080/1440 = 810.
TEST_F(PipelineTest, TheOutputKeepsTheShapeWithSquarePixelsAndTheStampsInside) {
  // At the default output size (1920 x 1080) with the default stamps.
  const struct {
    const char* name;
    int width, height;
    int outWidth, outHeight;
  } cases[] = {{"small_4x3.mp4", 640, 480, 1440, 1080}, {"portrait.mp4", 1080, 1440, 810, 1080}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = Clip(c.name, {.width = c.width, .height = c.height, .frames = 3});
    settings.dateStamp.enabled = settings.timeStamp.enabled = 1;
    std::filesystem::create_directories(dir / "out");
    Stamp({input});
    ASSERT_EQ(stamped, 1) << callbacks.log();
    // Moving each output away lets the next run use the plain name instead of "-1".
    std::filesystem::rename(dir / "out" / c.name, dir / "stamped.mp4");
    settings.dateStamp.enabled = settings.timeStamp.enabled = 0;
    Stamp({input});
    ASSERT_EQ(stamped, 1) << callbacks.log();
    std::filesystem::rename(dir / "out" / c.name, dir / "plain.mp4");

    const MediaInfo out = Inspect(dir / "stamped.mp4");
    EXPECT_EQ(out.width, c.outWidth);
    EXPECT_EQ(out.height, c.outHeight);
    EXPECT_EQ(out.aspectNum, out.aspectDen);  // square pixels (1:1, or unset as 0:1)
    std::vector<uint8_t> stampedFrame, plainFrame;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(test::FirstPicture(dir / "stamped.mp4", stampedFrame, w, h, error)) << error;
    ASSERT_TRUE(test::FirstPicture(dir / "plain.mp4", plainFrame, w, h, error)) << error;
    // Where the stamps changed the picture: both stamps, whole, inside it.
    int top = h, bottom = -1, left = w, right = -1, dateInk = 0, timeInk = 0;
    for (int row = 0; row < h; ++row) {
      for (int column = 0; column < w; ++column) {
        const size_t i = size_t(row) * w + column;
        // Pixels that differ by less than 48 between the stamped and plain first pictures count as
        // unchanged; the rest frame the stamps. Rows in the upper half count as date ink and the
        // lower half as time ink.
        if (std::abs(int(stampedFrame[i]) - int(plainFrame[i])) < 48) continue;
        top = std::min(top, row), bottom = std::max(bottom, row);
        left = std::min(left, column), right = std::max(right, column);
        (row < h / 2 ? dateInk : timeInk)++;
      }
    }
    EXPECT_GT(dateInk, 500);
    EXPECT_GT(timeInk, 500);
    // The changed area lies at least 48 pixels from the top and left edges and at least 8 from the
    // bottom and right, so no stamp is cut off.
    EXPECT_GE(top, 48);
    EXPECT_GE(left, 48);
    EXPECT_LT(bottom, h - 8);
    EXPECT_LT(right, w - 8);
    std::filesystem::remove(dir / "stamped.mp4");
    std::filesystem::remove(dir / "plain.mp4");
  }
}

}  // namespace
}  // namespace quarvix
