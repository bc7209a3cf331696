// Crafted tables whose numbers would make a careless reader allocate, loop or overflow: each must
// end in a clear result with bounded work.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

#include "mp4/box_parser.h"
#include "mp4_check_fixture.h"
#include "support/civil_time.h"

namespace quarvix {
namespace {

using test::Box;
using test::MovieParams;

constexpr const char* kStbl = "moov/trak/mdia/minf/stbl";

class HostileInput : public Mp4Check {};

TEST_F(HostileInput, ChunkTablesThatPointNowhere) {
  Box file = test::MinimalMovie();
  Box& stbl = file.Child(kStbl);
  // Runs that start far beyond the chunk list, empty chunks, and a first run that skips chunks.
  stbl.Replace("stsc", test::Stsc({{2, 0, 1}, {0xFFFFFFF0u, 0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 1, 1}}));
  stbl.Replace("stco", test::Co64({0xFFFFFFFFFFFFFFF0ull, 8, 16}));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  for (uint32_t n : {0u, 1u, 29u, 30u, 0xFFFFFFFFu}) EXPECT_EQ(mp4.LocateSample(n), 0u) << n;

  // One run of 4 billion samples per chunk: the sum stays within the sample list, and an offset
  // near the top of the range wraps as unsigned arithmetic instead of trapping.
  stbl.Replace("stsc", test::Stsc({{1, 0xFFFFFFFFu, 1}}));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  uint64_t expected = 0xFFFFFFFFFFFFFFF0ull;
  for (uint32_t i = 0; i < 29; ++i) expected += test::SampleSize(i);
  EXPECT_EQ(mp4.LocateSample(29), expected);
}

TEST_F(HostileInput, LargestDeltasAndTimescaleOne) {
  Box file = test::MinimalMovie();
  file.Child(kStbl).Replace("stts", test::Stts({{30, 0xFFFFFFFFu}}));
  file.Child("moov/trak/mdia").Replace("mdhd", test::Mdhd(1, 0));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  EXPECT_EQ(mp4.averageFrameDuration, 0xFFFFFFFFu);
  EXPECT_EQ(mp4.decodeTimes.back(), 29ll * 0xFFFFFFFFll);
  const TimeOffset adjustment{99, 11, 16, 23, 59, 59};
  const TimeCode start = mp4.startTime;
  // Every frame but the first is 2^32 - 1 seconds in, so its seconds stop at 2^31 - 1.
  const auto secondsIn = [](uint32_t index) -> int64_t {
    return index == 0 ? 59 : std::numeric_limits<int32_t>::max();
  };
  TimeCode t;
  uint32_t timescale, duration;
  for (uint32_t index : {0u, 29u, 30u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(mp4.GetFrameTimeCode(index, adjustment, t, timescale, duration));
    // The exact date, by the C library: the start moved by the adjustment's years and months,
    // then by its days, hours and minutes and the frame's seconds as elapsed time.
    int year = start.year + adjustment.years;
    int month = start.month + adjustment.months;
    if (month > 12) {
      month -= 12;
      ++year;
    }
    const time_t when = static_cast<time_t>(
        test::Utc(year, month, 1, 0, 0, 0) + int64_t{start.day - 1 + adjustment.days} * 86400 +
        int64_t{start.hour + adjustment.hours} * 3600 +
        int64_t{start.minute + adjustment.minutes} * 60 + start.second + secondsIn(index));
    std::tm expected{};
    ASSERT_NE(gmtime_r(&when, &expected), nullptr);
    EXPECT_EQ(t.year, expected.tm_year + 1900);
    EXPECT_EQ(t.month, expected.tm_mon + 1);
    EXPECT_EQ(t.day, expected.tm_mday);
    EXPECT_EQ(t.hour, expected.tm_hour);
    EXPECT_EQ(t.minute, expected.tm_min);
    EXPECT_EQ(t.second, expected.tm_sec);
    EXPECT_EQ(t.frameNumber,
              static_cast<int32_t>(std::min<uint32_t>(index, std::numeric_limits<int32_t>::max())));
    EXPECT_EQ(timescale, 1u);
    EXPECT_EQ(duration, 0xFFFFFFFFu);
  }
}

TEST_F(HostileInput, ConstantSampleSizeCounts) {
  // A video track may not claim more samples than the file can hold, nor samples too small to
  // hold an H.264 picture (a length field, a NAL header and a byte)...
  Box file = test::MinimalMovie();
  file.Child(kStbl).Replace("stsz", test::StszConstant(6, 0));
  const uint64_t size = file.Size();
  file.Child(kStbl).Replace("stsz", test::StszConstant(6, static_cast<uint32_t>(size / 6) + 1));
  ASSERT_EQ(Check(file), kCheckMoovError);
  EXPECT_EQ(message, "Parsing moov: <stsz> in file <" + path.string() + ">\n");
  file.Child(kStbl).Replace("stsz", test::StszConstant(6, static_cast<uint32_t>(size / 6)));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  EXPECT_EQ(mp4.FrameCount(), size / 6);
  // The decode times are kept per run of the table, not per claimed sample.
  EXPECT_EQ(mp4.decodeTimes.size(), size / 6);
  file.Child(kStbl).Replace("stsz", test::StszConstant(5, 10));
  ASSERT_EQ(Check(file), kCheckMoovError);

  // ...but a sound track counts PCM frames and keeps no list, whatever the count.
  Box sound = test::MinimalMovie();
  Box audio = test::SoundTrak(2, "twos");
  audio.Child("mdia/minf/stbl").Replace("stsz", test::StszConstant(1, 0xFFFFFFFFu));
  sound.Child("moov").Add(audio);
  ASSERT_EQ(Check(sound), kCheckOk) << message;
  EXPECT_EQ(mp4.SoundTrack()->sampleCount, 0xFFFFFFFFu);
  EXPECT_TRUE(mp4.SoundTrack()->sampleSizes.empty());
}

TEST_F(HostileInput, ManyEmptyTracks) {
  Box file = test::MinimalMovie();
  for (size_t i = 0; i < kMaxTracks; ++i) file.Child("moov").Add(Box("trak"));
  ASSERT_EQ(Check(file), kCheckMoovError);
  EXPECT_EQ(message, "Parsing moov: <trak> in file <" + path.string() + ">\n");
}

TEST_F(HostileInput, BoxesRunningPastTheMovieBox) {
  const struct {
    const char* what;
    std::function<void(Box&)> change;
    const char* error;  // nullptr: accepted
  } cases[] = {
      // A skipped box (or a header cut short) ends the walk; the tables read so far count.
      {"skipped box", [](Box& f) { f.Child("moov").Add(Box("udta").SizeField(0x7FFFFFFF)); },
       nullptr},
      {"cut header", [](Box& f) { f.Child("moov").Add(Box().U32(64).U16(0x7472)); }, nullptr},
      {"sample entry",
       [](Box& f) {
         f.Child(kStbl).Replace("stsd", test::Stsd({Box("avc1").Zeros(60).SizeField(0x10000)}));
       },
       "avc1"},
      {"sample description",
       [](Box& f) { f.Child(kStbl).Replace("stsd", Box("stsd").U32(0).U16(0)); }, "stsd"},
      {"sample description size", [](Box& f) { f.Child(kStbl).Child("stsd").SizeField(0x10000); },
       "stsd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Box file = test::MinimalMovie();
    c.change(file);
    if (!c.error) {
      EXPECT_EQ(Check(file), kCheckOk) << message;
      EXPECT_EQ(mp4.FrameCount(), 30u);
    } else {
      EXPECT_EQ(Check(file), kCheckMoovError);
      EXPECT_EQ(message,
                std::string("Parsing moov: <") + c.error + "> in file <" + path.string() + ">\n");
    }
  }
}

}  // namespace
}  // namespace quarvix
