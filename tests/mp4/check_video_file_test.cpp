/*
 * Exercises CheckVideoFile through the Mp4Check fixture, whose Check runs the check on a built
 * file and leaves the result in mp4 and message. The tests cover a file that cannot be opened,
 * movie boxes that fail with a named reason, and video in codecs other than H.264, which is
 * refused by name. They also cover the job-load mode that keeps the ftyp and moov bytes, which a
 * plain parse frees, and a reset of the parse results on each call. Further tests check that
 * preview mode reuses the last parse, that long messages are cut to 255 whole UTF-8 characters,
 * how FollowedBitrate clamps, and what TimeCodeThread logs and returns.
 */
#include "mp4/check_video_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/stages/time_codes.h"
#include "mp4_check_fixture.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/input_file.h"
#include "support/job_recorder.h"

namespace quarvix {
namespace {

using test::Box;
using test::MovieParams;

constexpr const char* kStbl = "moov/trak/mdia/minf/stbl";

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx, so a
// two-byte sequence counts as one.
size_t CountCharacters(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

class CheckVideoFileTest : public Mp4Check {};

// All three modes give the same result and message; stderr is captured only to keep anything
// printed out of the test output.
TEST_F(CheckVideoFileTest, MissingFileCannotBeOpened) {
  const auto missing = dir / "missing.mp4";
  for (CheckMode mode : {kParseOnly, kPreviewFrames, kJobLoad}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckVideoFile(mp4, missing, mode, 0, message), kCheckCannotOpen);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Cannot open video file <" + missing.string() + ">\n");
  }
}

// Each change must fail with kCheckMoovError and a message that starts with the reason. Only the
// prefix is compared because more text may follow, as the untimed case shows. A sound handler and
// a missing trak both count as no video track, and a missing stts counts as a frame duration of 0.
TEST_F(CheckVideoFileTest, UnusableVideoFailsWithAReason) {
  const struct {
    const char* reason;
    std::function<void(Box&)> change;
  } cases[] = {
      {"no video track",
       [](Box& f) { f.Child("moov/trak/mdia").Replace("hdlr", test::Hdlr("", "soun")); }},
      {"no video track", [](Box& f) { f.Child("moov").Remove("trak"); }},
      {"no video samples", [](Box& f) { f.Child(kStbl).Replace("stsz", test::Stsz({})); }},
      {"video timescale is 0",
       [](Box& f) { f.Child("moov/trak/mdia").Replace("mdhd", test::Mdhd(0, 0)); }},
      {"no movie header", [](Box& f) { f.Child("moov").Remove("mvhd"); }},
      {"frame duration is 0",
       [](Box& f) {
         // One run of 30 samples, each with a duration of 0.
         f.Child(kStbl).Replace("stts", test::Stts({{30, 0}}));
       }},
      {"frame duration is 0", [](Box& f) { f.Child(kStbl).Remove("stts"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Box file = test::MinimalMovie();
    c.change(file);
    ASSERT_EQ(Check(file, kJobLoad), kCheckMoovError);
    const std::string first =
        std::string("Parsing moov: <") + c.reason + "> in file <" + path.string() + ">\n";
    EXPECT_EQ(message.substr(0, first.size()), first);
  }
  // Without a time scale the box's words are followed by what they mean.
  Box untimed = test::MinimalMovie();
  untimed.Child("moov/trak/mdia").Replace("mdhd", test::Mdhd(0, 0));
  ASSERT_EQ(Check(untimed), kCheckMoovError);
  EXPECT_EQ(message, "Parsing moov: <video timescale is 0> in file <" + path.string() +
                         ">\nmp4: " + path.string() +
                         " gives its video no time scale, so its frames have no times; it cannot "
                         "be stamped.\n");
}

TEST_F(CheckVideoFileTest, VideoThatIsNotH264IsRefusedByName) {
  // Builds an esds from a zero version-and-flags word, a fixed descriptor prefix, the given object
  // type byte and twelve zero bytes.
  const auto esds = [](uint8_t objectType) {
    Box box("esds");
    // An elementary stream descriptor and its decoder configuration, lengths in the four-byte
    // form that FFmpeg writes.
    box.U32(0)
        .Bytes({0x03, 0x80, 0x80, 0x80, 0x14, 0x00, 0x01, 0x00, 0x04, 0x80, 0x80, 0x80, 0x0D})
        .U8(objectType)
        .Zeros(12);
    return box;
  };
  // Each case swaps the sample entry and expects kCheckOtherCodec with the codec named. mp4v with
  // object type 0x61 is named MPEG-2, while mp4v with 0x20 or with no esds is MPEG-4 Part 2. An
  // unknown code appears with its unprintable byte shown as a question mark.
  const struct {
    const char* entry;
    std::vector<Box> children;
    const char* video;
  } cases[] = {
      {"mp4v", {esds(0x20)}, "MPEG-4 Part 2 video"},
      {"mp4v", {esds(0x61)}, "MPEG-2 video"},
      {"mp4v", {}, "MPEG-4 Part 2 video"},
      {"s263", {}, "H.263 video"},
      {"jpeg", {}, "Motion JPEG video"},
      {"apch", {}, "Apple ProRes video"},
      {"av01", {}, "AV1 video"},
      {"vp09", {}, "VP9 video"},
      {"xyz\x01", {}, "video of type 'xyz?'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    Box file = test::MinimalMovie();
    file.Child(kStbl).Replace("stsd",
                              test::Stsd({test::VisualEntry(c.entry, 320, 240, c.children)}));
    ASSERT_EQ(Check(file), kCheckOtherCodec);
    EXPECT_EQ(message,
              "mp4: " + path.string() + " uses " + c.video + ", which cannot be stamped.\n");
  }
  // Beside an H.264 track, such a track is no reason to refuse the file.
  Box both = test::MinimalMovie();
  // Copies the H.264 track, gives the copy an mp4v entry and puts it first, so the refused codec
  // is the first track met.
  Box other = both.Child("moov/trak");
  other.Child("mdia/minf/stbl").Replace("stsd", test::Stsd({test::VisualEntry("mp4v", 320, 240)}));
  both.Child("moov").InsertBefore("trak", other);
  EXPECT_EQ(Check(both), kCheckOk) << message;
}

// In job-load mode the ftyp and moov bytes are kept: moovCopy must equal the moovSize bytes found
// at moovOffset in the written file.
TEST_F(CheckVideoFileTest, JobLoadKeepsTheBoxCopies) {
  const Box file = test::MinimalMovie(MovieParams{.frames = 40});
  ASSERT_EQ(Check(file, kJobLoad), kCheckOk) << message;
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(mp4.FrameCount(), 40u);
  EXPECT_EQ(mp4.ftypCopy, test::Ftyp().Serialize());
  const auto bytes = file.Serialize();
  ASSERT_EQ(mp4.moovSize, mp4.moovCopy.size());
  EXPECT_TRUE(std::equal(mp4.moovCopy.begin(), mp4.moovCopy.end(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(mp4.moovOffset)));

  // A plain check frees the copies.
  ASSERT_EQ(Check(file, kParseOnly), kCheckOk);
  EXPECT_TRUE(mp4.ftypCopy.empty());
  EXPECT_TRUE(mp4.moovCopy.empty());
  EXPECT_EQ(mp4.moovSize, 0u);
  EXPECT_EQ(mp4.FrameCount(), 40u) << "the tables stay for the preview";
}

// A moov with a 64-bit size is still copied, and the copy has the length the box would have with a
// 32-bit size, 8 bytes less.
TEST_F(CheckVideoFileTest, MovieBoxInSixtyFourBitFormIsCopied) {
  Box file = test::MinimalMovie();
  file.Child("moov").LargeSize();
  ASSERT_EQ(Check(file, kJobLoad), kCheckOk) << message;
  EXPECT_EQ(mp4.FrameCount(), 30u);
  EXPECT_EQ(mp4.moovCopy.size() + 8, file.Child("moov").Size());
}

// The first check finds a sound track. The second, with no moov, must return kCheckNotMp4 and
// leave no tracks, frames or decode times from the first.
TEST_F(CheckVideoFileTest, EachCheckStartsFromAResetFile) {
  ASSERT_EQ(Check(test::MinimalMovie(MovieParams{.audio = true})), kCheckOk);
  EXPECT_NE(mp4.SoundTrack(), nullptr);
  ASSERT_EQ(Check(test::MinimalMovie().Remove("moov")), kCheckNotMp4);
  EXPECT_TRUE(mp4.tracks.empty());
  EXPECT_EQ(mp4.VideoTrack(), nullptr);
  EXPECT_EQ(mp4.SoundTrack(), nullptr);
  EXPECT_EQ(mp4.FrameCount(), 0u);
  EXPECT_TRUE(mp4.decodeTimes.empty());
}

// The first check parses. The preview-mode call then returns kCheckOk and leaves the tables of
// that parse in place.
TEST_F(CheckVideoFileTest, PreviewFramesOnlyOpensTheFile) {
  ASSERT_EQ(Check(test::MinimalMovie()), kCheckOk);
  ASSERT_EQ(CheckVideoFile(mp4, path, kPreviewFrames, 12, message), kCheckOk);
  EXPECT_EQ(mp4.FrameCount(), 30u) << "the tables of the last parse stay";
}

TEST_F(CheckVideoFileTest, LongMessagesAreCutBetweenCharacters) {
  std::filesystem::path missing = dir.path();
  // Three directory names, each of 60 letters and two multi-byte characters, make the open-failure
  // message far longer than 255 characters.
  for (int i = 0; i < 3; ++i) missing /= std::string(60, 'a') + "\xC3\xA9\xE2\x82\xAC";
  missing /= "clip.mp4";
  testing::internal::CaptureStderr();
  ASSERT_EQ(CheckVideoFile(mp4, missing, kParseOnly, 0, message), kCheckCannotOpen);
  testing::internal::GetCapturedStderr();
  std::string full = "Cannot open video file <" + missing.string() + ">\n";
  ASSERT_GT(CountCharacters(full), 255u);
  EXPECT_EQ(CountCharacters(message), 255u);
  EXPECT_EQ(full.compare(0, message.size(), message), 0) << "a prefix of the full text";
  // The byte right after the cut must not be a continuation byte, so no character is split.
  EXPECT_NE(static_cast<uint8_t>(full[message.size()]) & 0xC0, 0x80)
      << "the cut falls before a character, not inside one";
}

// FollowedBitrate rounds a source rate up to whole megabits and clamps it to 2 to 25 Mbit/s, so
// 11300000 gives 12000000. A source of 0 gives the 25 Mbit/s top, and UINT64_MAX clamps without
// overflowing.
TEST(FollowedBitrate, TheSourcesRoundedUpToWholeMegabitsWithinTwoAndTwentyFive) {
  const struct {
    uint64_t source;
    int32_t want;
  } cases[] = {
      {0, 25000000},        {1, 2000000},         {1999999, 2000000},
      {2000000, 2000000},   {2000001, 3000000},   {11300000, 12000000},
      {25000000, 25000000}, {25000001, 25000000}, {UINT64_MAX, 25000000},
  };
  for (const auto& c : cases) EXPECT_EQ(FollowedBitrate(c.source), c.want) << c.source;
}

TEST_F(CheckVideoFileTest, TimeCodeThreadLogsWhyAFileIsSkipped) {
  // One job and one state serve every run. fresh gives each run a new recorder and clears the
  // failure, so no run sees the last one's lines.
  auto state = std::make_unique<JobState>();
  std::unique_ptr<test::JobRecorder> log;
  StampJob job;
  job.state = state.get();
  const auto fresh = [&] {
    log = std::make_unique<test::JobRecorder>();
    job.reporter = log.get();
    job.failure = {};
  };
  fresh();
  // No decoder takes the units here: a closed queue ends the feed once the check is done.
  const auto run = [&] {
    state->accessUnits.Close();
    return TimeCodeThread(job);
  };

  // The job opens its input once, before the thread starts.
  const auto write = [&](const test::Box& file) {
    ASSERT_TRUE(test::WriteFile(path, file));
    job.input = InputFile::Open(path);
  };
  // An hvc1 sample entry makes the thread return kCheckHevc and log one line: the not-MPEG4 notice
  // followed by the check's own message.
  write(test::MinimalMovie(MovieParams{.sampleEntry = "hvc1"}));
  job.inputPath = path;
  EXPECT_EQ(run(), static_cast<uint32_t>(kCheckHevc));
  const std::string hevc = "<" + path.string() +
                           "> is not MPEG4 format video file\nmp4: " + path.string() +
                           " uses HEVC (H.265) video, which cannot be stamped.\n";
  EXPECT_EQ(log->Lines(), std::vector<std::string>{hevc});
  // The check's line is the reason, as an error, and says the file is of another kind.
  EXPECT_EQ(log->Entries()[0].level, LogLevel::kError);
  // The failure status is kUnusableInput and carries that line without its final newline. Nothing
  // is left running and no frames are counted.
  EXPECT_EQ(JobFailure(job), Status(StatusCode::kUnusableInput, hevc.substr(0, hevc.size() - 1)));
  EXPECT_FALSE(state->stage(kStageTimeCodes).IsRunning());
  EXPECT_EQ(state->pool.totalFrames, 0);

  fresh();
  // A plain 25-frame file runs without a log line. It sets the frame pool, owned by the job, the
  // expected encoded frames and the parsed movie all to 25.
  write(test::MinimalMovie(MovieParams{.frames = 25}));
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(log->Lines().empty());
  EXPECT_TRUE(JobFailure(job).ok());
  EXPECT_FALSE(state->stage(kStageTimeCodes).IsRunning());
  EXPECT_EQ(state->pool.totalFrames, 25);
  EXPECT_EQ(state->pool.owner, kOwnerJob);
  EXPECT_EQ(state->encoded.ExpectedFrames(), 25u);
  EXPECT_EQ(state->mp4.FrameCount(), 25u);

  // Stamped from 1970 on: said, not silent. 2082844800 is 1970 counted from 1904.
  for (const uint32_t none : {0u, 2082844800u}) {
    SCOPED_TRACE(none);
    fresh();
    write(test::MinimalMovie(MovieParams{.creationTime = none}));
    EXPECT_EQ(run(), 0u);
    // A warning, not a failure: the file is stamped.
    EXPECT_TRUE(JobFailure(job).ok());
    EXPECT_EQ(log->Lines(),
              std::vector<std::string>{path.string() + " has no recording time; its stamps count "
                                                       "from 1970-01-01 00:00:00.\n"});
    const TimeCode& start = state->mp4.startTime;
    EXPECT_EQ(std::vector<int>({start.year, start.month, start.day, start.hour}),
              std::vector<int>({1970, 1, 1, 0}));
  }
}

}  // namespace
}  // namespace quarvix
