/*
 * Checks Mp4File's queries after CheckVideoFile has parsed synthetic movies: key-frame stepping
 * from the sync list, sample offsets from the chunk tables, bit rate, rotation from the track
 * matrix, frame time codes, time-to-sample lookup and decode times. Each movie comes from
 * test::MinimalMovie, either from MovieParams or as a box tree edited before writing. Mp4Check
 * writes it to its scratch file and parses it into the shared mp4 member. Every built sample
 * begins with its own index, so reading the four bytes at a located offset shows whether the
 * location is right. DecodeTimes is also driven directly, without a file.
 */
#include "mp4/mp4_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "mp4_check_fixture.h"

namespace quarvix {
namespace {

using test::Box;
using test::MovieParams;

// Path to the sample table inside the minimal movie, for Child and Replace.
constexpr const char* kStbl = "moov/trak/mdia/minf/stbl";

class Mp4FileQueries : public Mp4Check {
 protected:
  // The 32-bit value at a file offset: each built sample starts with its own index.
  uint32_t IndexAt(uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  void ExpectEverySampleLocated(uint32_t frames) {
    // Each sample must lie at an offset whose first four bytes hold its index. One past the last
    // sample must give 0, the value LocateSample returns for no location.
    for (uint32_t n = 0; n < frames; ++n) ASSERT_EQ(IndexAt(mp4.LocateSample(n)), n) << n;
    EXPECT_EQ(mp4.LocateSample(frames), 0u);
  }
};

TEST_F(Mp4FileQueries, KeyFramesFromTheSyncList) {
  // Sync entries are 1-based, so 1, 16 and 31 mark frames 0, 15 and 30. The cases show how
  // stepping works. Forward starts at the key frame at or after the frame and steps on, so
  // Forward(1,1) goes 15 then 30. Backward starts at the key frame at or before the frame and
  // steps back, so Backward(20,1) goes 15 then 0. Both stop at the first or last key frame.
  ASSERT_EQ(Check(MovieParams{.frames = 40, .syncSamples = {1, 16, 31}}), kCheckOk) << message;
  EXPECT_EQ(mp4.gopLength, 15u);
  const struct {
    const char* query;
    std::function<uint32_t()> run;
    uint32_t want;
  } cases[] = {
      {"IsKeyFrame(15)", [&] { return uint32_t{mp4.IsKeyFrame(15)}; }, 1},
      {"IsKeyFrame(16)", [&] { return uint32_t{mp4.IsKeyFrame(16)}; }, 0},
      {"IsKeyFrame(39)", [&] { return uint32_t{mp4.IsKeyFrame(39)}; }, 0},
      {"Next(0)", [&] { return mp4.NextKeyFrameAtOrAfter(0); }, 0},
      {"Next(16)", [&] { return mp4.NextKeyFrameAtOrAfter(16); }, 30},
      {"Next(31) past the last is the last", [&] { return mp4.NextKeyFrameAtOrAfter(31); }, 30},
      {"Forward(0,1)", [&] { return mp4.KeyFrameForward(0, 1); }, 15},
      {"Forward(1,1)", [&] { return mp4.KeyFrameForward(1, 1); }, 30},
      {"Forward(1,10) ends on the last", [&] { return mp4.KeyFrameForward(1, 10); }, 30},
      {"Forward(0,100) ends on the last", [&] { return mp4.KeyFrameForward(0, 100); }, 30},
      {"Forward(31,1) past the last", [&] { return mp4.KeyFrameForward(31, 1); }, 30},
      {"Backward(35,1)", [&] { return mp4.KeyFrameBackward(35, 1); }, 15},
      {"Backward(35,2)", [&] { return mp4.KeyFrameBackward(35, 2); }, 0},
      {"Backward(20,1)", [&] { return mp4.KeyFrameBackward(20, 1); }, 0},
      {"Backward(35,100)", [&] { return mp4.KeyFrameBackward(35, 100); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.want) << c.query;
}

TEST_F(Mp4FileQueries, WithoutSyncListEveryFrameIsAKeyFrame) {
  // Without a sync list every frame is a key frame, so stepping moves one frame per step. It
  // clamps at frame 29 of the 30, even from 0xFFFFFFF0 where adding 100 would wrap, and at frame 0
  // going back.
  ASSERT_EQ(Check(MovieParams{.syncSamples = {}}), kCheckOk) << message;
  EXPECT_EQ(mp4.gopLength, 1u);
  EXPECT_TRUE(mp4.IsKeyFrame(17));
  EXPECT_EQ(mp4.NextKeyFrameAtOrAfter(17), 17u);
  EXPECT_EQ(mp4.KeyFrameForward(17, 1), 18u);
  EXPECT_EQ(mp4.KeyFrameForward(25, 10), 29u) << "clamped at the last frame";
  EXPECT_EQ(mp4.KeyFrameForward(0xFFFFFFF0u, 100), 29u);
  EXPECT_EQ(mp4.KeyFrameBackward(17, 10), 7u);
  EXPECT_EQ(mp4.KeyFrameBackward(5, 10), 0u);
}

TEST_F(Mp4FileQueries, EmptyFileAnswersSafely) {
  // Before any Check there are no frames. IsKeyFrame still answers true, as with no sync list, and
  // GetFrameTimeCode fails without touching its outputs.
  EXPECT_EQ(mp4.FrameCount(), 0u);
  EXPECT_TRUE(mp4.IsKeyFrame(3));
  EXPECT_EQ(mp4.KeyFrameForward(3, 1), 0u);
  EXPECT_EQ(mp4.KeyFrameBackward(3, 1), 0u);
  EXPECT_EQ(mp4.LocateSample(0), 0u);
  EXPECT_EQ(mp4.VideoRotation(), 0);
  TimeCode t;
  t.year = 1234;
  uint32_t timescale = 7, duration = 7;
  EXPECT_FALSE(mp4.GetFrameTimeCode(0, {}, t, timescale, duration));
  EXPECT_EQ(t.year, 1234);
  EXPECT_EQ(timescale, 7u);
}

TEST_F(Mp4FileQueries, LocateSampleInEveryChunkLayout) {
  const struct {
    const char* what;
    MovieParams params;
  } cases[] = {
      {"one run of full chunks", {}},
      {"a short last chunk", {.frames = 30, .samplesPerChunk = 7}},
      {"one sample per chunk", {.frames = 12, .samplesPerChunk = 1}},
      {"one partial chunk", {.frames = 5, .samplesPerChunk = 10}},
      {"moov first, co64, 64-bit mdat",
       {.samplesPerChunk = 4, .moovFirst = true, .largeMdat = true, .co64 = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Check(c.params), kCheckOk) << message;
    // frames comes from each case's params, so the check covers exactly the samples that were
    // built.
    ExpectEverySampleLocated(c.params.frames);
  }
}

TEST_F(Mp4FileQueries, LocateSampleAcrossSampleToChunkRuns) {
  // Chunks 1-2 hold 2 samples, 3-4 hold 5, 5-9 hold 3: 29 samples in 9 chunks.
  const std::vector<uint32_t> perChunk{2, 2, 5, 5, 3, 3, 3, 3, 3};
  Box file = test::MinimalMovie(MovieParams{.frames = 29});
  std::vector<uint32_t> offsets;
  // Sample data starts right after ftyp and the mdat's 8-byte header, and samples follow one
  // another in order. Each chunk's offset is therefore the running sum of the sizes before it,
  // e.g. chunk 2 lies SampleSize(0) + SampleSize(1) past chunk 1.
  uint64_t position = test::Ftyp().Size() + 8;
  uint32_t sample = 0;
  for (uint32_t count : perChunk) {
    offsets.push_back(static_cast<uint32_t>(position));
    for (uint32_t i = 0; i < count; ++i) position += test::SampleSize(sample++);
  }
  Box& stbl = file.Child(kStbl);
  // Each stsc entry is first chunk, samples per chunk and description index. A run lasts until the
  // next entry's first chunk, so chunks 1-2 hold 2, chunks 3-4 hold 5 and chunks 5-9 hold 3.
  stbl.Replace("stsc", test::Stsc({{1, 2, 1}, {3, 5, 1}, {5, 3, 1}}));
  stbl.Replace("stco", test::Stco(offsets));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  ExpectEverySampleLocated(29);

  // Tables that stop short: samples beyond the last chunk have no location.
  stbl.Replace("stco", test::Stco({offsets[0], offsets[1]}));
  stbl.Replace("stsc", test::Stsc({{1, 2, 1}, {7, 5, 1}}));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  EXPECT_EQ(IndexAt(mp4.LocateSample(3)), 3u);
  EXPECT_EQ(mp4.LocateSample(4), 0u);
  EXPECT_EQ(mp4.LocateSample(28), 0u);
}

TEST_F(Mp4FileQueries, ConstantSampleSizeKeepsNoList) {
  Box file = test::MinimalMovie();
  file.Child(kStbl).Replace("stsz", test::StszConstant(20, 30));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  EXPECT_EQ(mp4.FrameCount(), 30u);
  EXPECT_TRUE(mp4.VideoTrack()->sampleSizes.empty());
  // Sample 13 is three samples into the second chunk, which matches ten samples per chunk in the
  // default movie. With a constant size, its offset is that chunk's start plus 3 × 20.
  EXPECT_EQ(mp4.LocateSample(13), mp4.VideoTrack()->chunkOffsets[1] + 3 * 20);
}

TEST_F(Mp4FileQueries, VideoBitRateIsTheSamplesBytesOverTheirDuration) {
  // 30 samples of 30000/1001 fps: 1.001 s.
  Box file = test::MinimalMovie();
  file.Child(kStbl).Replace("stsz", test::StszConstant(20, 30));
  ASSERT_EQ(Check(file), kCheckOk) << message;
  // 600 bytes over 30 × 1001 = 30030 ticks at 30000 per second gives 600 × 8 × 30000 / 30030 =
  // 4795 bits per second after integer division.
  EXPECT_EQ(mp4.VideoBitsPerSecond(), 600u * 8 * 30000 / 30030);
  ASSERT_EQ(Check(test::MinimalMovie()), kCheckOk) << message;
  uint64_t bytes = 0;
  for (uint32_t n = 0; n < 30; ++n) bytes += test::SampleSize(n);
  EXPECT_EQ(mp4.VideoBitsPerSecond(), bytes * 8 * 30000 / 30030);
  mp4.Reset();
  // After Reset there are no samples and no duration, and the rate reads 0.
  EXPECT_EQ(mp4.VideoBitsPerSecond(), 0u);
}

TEST_F(Mp4FileQueries, RotationFromTheTrackMatrix) {
  const struct {
    test::Matrix matrix;
    int rotation;
    bool identity;
  } cases[] = {
      {test::kIdentityMatrix, 0, true},
      {test::kRotate90Matrix, 90, false},
      {test::kRotate180Matrix, 180, false},
      {test::kRotate270Matrix, 270, false},
      // A matrix that only moves the picture does not turn it.
      {{0x00010000, 0, 0, 0, 0x00010000, 0, 0x00280000, 0, 0x40000000}, 0, false},
  };
  // Only the identity matrix sets identity. The translation-only matrix clears it yet gives
  // rotation 0, so rotation rests on the turning entries alone.
  for (const auto& c : cases) {
    ASSERT_EQ(Check(MovieParams{.matrix = c.matrix}), kCheckOk) << message;
    EXPECT_EQ(mp4.VideoRotation(), c.rotation);
    EXPECT_EQ(mp4.VideoTrack()->identity, c.identity);
  }
  test::Matrix turned = test::kRotate90Matrix;
  turned[6] = 0xFFF00000;  // x = -16.0
  ASSERT_EQ(Check(MovieParams{.matrix = turned}), kCheckOk);
  // The stored matrix holds whole numbers: the 16.16 entries 0x00010000 and 0xFFF00000 become 1
  // and -16, and the last column's 0x40000000 becomes 1.
  EXPECT_EQ(mp4.VideoTrack()->matrix, (std::array<int32_t, 9>{0, 1, 0, -1, 0, 0, -16, 0, 1}));
}

TEST_F(Mp4FileQueries, FrameTimeCodes) {
  // The default header time shows as 16:00:00, and each frame's clock time is its decode time in
  // the 30000 timescale added to that.
  ASSERT_EQ(Check(MovieParams{.frames = 60}), kCheckOk) << message;
  const struct {
    uint32_t index;
    TimeOffset adjustment;
    int hour, minute, second, frameNumber;
  } cases[] = {
      {0, {}, 16, 0, 0, 0},
      {29, {}, 16, 0, 0, 29},
      {45, {}, 16, 0, 1, 45},  // decode time 45045 at 30000 per second
      {45, {0, 0, 0, -1, 0, 59}, 15, 1, 0, 45},
      {100, {}, 16, 0, 3, 100},  // past the table: on at the average pace
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    TimeCode t;
    uint32_t timescale = 0, duration = 0;
    // The adjustment applies to the clock time: hours -1 and seconds +59 turn 16:00:01 into
    // 15:01:00, while frameNumber stays the index. Frame 100 lies past the 60-frame table and goes
    // on at 1001 ticks per frame: 100100 / 30000 = 3.34 s.
    ASSERT_TRUE(mp4.GetFrameTimeCode(c.index, c.adjustment, t, timescale, duration));
    EXPECT_EQ(timescale, 30000u);
    EXPECT_EQ(duration, 1001u);
    EXPECT_EQ(t.year, 2018);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 28);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.frameNumber, c.frameNumber);
  }
  TimeCode far;
  uint32_t timescale, duration;
  // Even the largest index must still give a day from 1 to 31, so the time arithmetic cannot run
  // into an impossible date.
  EXPECT_TRUE(mp4.GetFrameTimeCode(0xFFFFFFFFu, {}, far, timescale, duration));
  EXPECT_GE(far.day, 1);
  EXPECT_LE(far.day, 31);
}

TEST_F(Mp4FileQueries, SampleOnShowAtATime) {
  EXPECT_EQ(mp4.SampleAtTime(5000000), 0u);  // nothing parsed yet
  ASSERT_EQ(Check(MovieParams{.frames = 60}), kCheckOk) << message;
  const struct {
    int64_t time;  // 100 ns units
    uint32_t sample;
  } cases[] = {
      {0, 0},
      {333666, 1},  // 1001/30000 s, rounded down on its way through 100 ns units
      {333667, 1},
      {333667 + 300000, 1},
      {15015000, 45},  // 1.5015 s
      {333667 * 59, 59},
      {333667 * 100, 100},  // past the table: on at the average pace
      {-20, 0},
  };
  // SampleAtTime returns the last sample that starts at or before the time. Frame 2 starts at
  // 667333 units, so 633667 still gives 1. Times before zero give 0, and times past the table go
  // on at 1001 ticks per frame.
  for (const auto& c : cases) EXPECT_EQ(mp4.SampleAtTime(c.time), c.sample) << c.time;
}

TEST_F(Mp4FileQueries, DecodeTimesFollowStszNotStts) {
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> stts;
    uint32_t average;
    int64_t time20;
  } cases[] = {
      {"stts covers fewer samples: its last delta goes on", {{10, 1001}}, 1001, 20020},
      {"stts lists more samples than there are", {{100, 1001}, {5, 9}}, 1001, 20020},
      {"two rates", {{10, 1000}, {20, 2000}}, 1666, 30000},
  };
  // Decode times follow the 30 stsz samples whatever stts lists. A short table repeats its last
  // delta, giving 20 × 1001 = 20020. An over-long one is cut at 30 samples. With two rates, sample
  // 20 lies at 10 × 1000 + 10 × 2000 = 30000, and the average is 50000 / 30 = 1666.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Box file = test::MinimalMovie();
    file.Child(kStbl).Replace("stts", test::Stts(c.stts));
    ASSERT_EQ(Check(file), kCheckOk) << message;
    ASSERT_EQ(mp4.decodeTimes.size(), 30u);
    EXPECT_EQ(mp4.decodeTimes[0], 0);
    EXPECT_EQ(mp4.decodeTimes[20], c.time20);
    EXPECT_EQ(mp4.averageFrameDuration, c.average);
  }
}

TEST(DecodeTimes, RunsAnswerForEverySampleWithoutStoringThem) {
  DecodeTimes times;
  // Two billion samples cost three runs; a zero delta keeps several samples at one time.
  times.AddRun(0, 10, 100);
  // AddRun takes a start time, a sample count and a delta. Samples 10-12 all sit at 1000, and from
  // sample 13 the times count up from 1000 by one, so sample 2000000012 lies at 1000 + 1999999999.
  times.AddRun(1000, 3, 0);
  times.AddRun(1000, 2000000000, 1);
  times.AddRun(1000 + 2000000000, 5, 1);  // goes on at the same pace: the same run
  EXPECT_EQ(times.size(), 2000000018u);
  const struct {
    uint64_t sample;
    int64_t time;
  } at[] = {{0, 0},
            {9, 900},
            {10, 1000},
            {12, 1000},
            {13, 1000},
            {14, 1001},
            {2000000012, 1999999999 + 1000},
            {2000000017, 2000000004 + 1000}};
  for (const auto& a : at) EXPECT_EQ(times[a.sample], a.time) << a.sample;
  const struct {
    int64_t time;
    uint64_t sample;
  } last[] = {{-5, 0},  {0, 0},     {99, 0},    {100, 1},
              {950, 9}, {1000, 13}, {1001, 14}, {int64_t{1} << 40, 2000000017}};
  // LastAtOrBefore returns the last sample whose time is at or before the given time. 1000 gives
  // 13, the last of the four samples at 1000, and 950 gives 9 at 900. Anything before 0 gives 0,
  // and anything past the end gives the last sample.
  for (const auto& l : last) EXPECT_EQ(times.LastAtOrBefore(l.time), l.sample) << l.time;
}

}  // namespace
}  // namespace quarvix
