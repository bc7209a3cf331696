/*
 * Tests the conversion of MP4 video samples, which hold NAL units behind big-endian length fields,
 * into start-coded access units, and the queue that passes those units on. Sample and AnnexB build
 * both forms from the same NAL units, so every expected unit is written independently of the
 * converter. The fixture builds a movie around the samples, checks it through Mp4Check and then
 * opens a FileReader on the written path, so Load must come before Extract. Any line logged during
 * extraction must be at error level, and the log vector keeps every line for the whole test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/access_unit_queue.h"
#include "mp4/extract_access_unit.h"
#include "mp4/file_reader.h"
#include "mp4_check_fixture.h"

namespace quarvix {
namespace {

using test::AvcConfig;
using test::Box;
using test::MovieParams;
using Bytes = std::vector<uint8_t>;

// The access-unit buffer size that oversized samples are measured against.
constexpr size_t kCapacity = kAccessUnitBytes;

// NAL units behind big-endian length fields, as an MP4 sample holds them.
Bytes Sample(const std::vector<Bytes>& nals, int lengthSize = 4) {
  Bytes out;
  for (const Bytes& nal : nals) {
    // The most significant byte comes first: a 5-byte NAL with lengthSize 2 gets 0x00 0x05 in
    // front.
    for (int shift = 8 * (lengthSize - 1); shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(nal.size() >> shift));
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

// The same NAL units behind 3-byte start codes.
Bytes AnnexB(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const Bytes& nal : nals) {
    // Always a 3-byte start code, so the expected units show that form.
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

AvcConfig WithLengthSize(int lengthSize) {
  AvcConfig avc;
  // The low two bits hold the length size minus one: 4 gives 0xFF, 2 gives 0xFD and 1 gives 0xFC.
  avc.lengthSizeByte = static_cast<uint8_t>(0xFC | (lengthSize - 1));
  return avc;
}

// Taken from the default configuration, so they match what the fixture's avcC carries and what the
// converter puts before key frames.
const Bytes kSps = AvcConfig{}.sps.front();
const Bytes kPps = AvcConfig{}.pps.front();
const Bytes kSei{0x06, 0x05, 0x02, 0x11, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x21, 0xFF};
const Bytes kSlice{0x41, 0x9A, 0x02, 0x07};

class AccessUnits : public Mp4Check {
 protected:
  void Load(const Box& file) {
    ASSERT_EQ(Check(file), kCheckOk) << message;
    ASSERT_EQ(reader.Open(path), 0);
  }
  // Converts sample n; its bytes land in `bytes` (empty on a refusal).
  int Extract(uint32_t n, Bytes& bytes) {
    // A refused sample ends the file's decoding: its line is an error.
    const int result = ExtractAccessUnit(mp4, reader, n, unit, Log([&](const LogEntry& entry) {
                                           EXPECT_EQ(entry.level, LogLevel::kError) << entry.line;
                                           log.push_back(entry.line);
                                         }));
    // On a refusal, bytes comes out empty only if unit.length is 0, which the tests check.
    bytes.assign(unit.data.get(), unit.data.get() + unit.length);
    return result;
  }

  FileReader reader;
  AccessUnit unit;
  std::vector<std::string> log;
};

TEST_F(AccessUnits, SamplesBecomeStartCodedWithParameterSetsBeforeKeyFrames) {
  for (int lengthSize = 1; lengthSize <= 4; ++lengthSize) {
    SCOPED_TRACE("NAL length size " + std::to_string(lengthSize));
    // An empty NAL unit in sample 3 is dropped, not passed on as a bare start code.
    const std::vector<std::vector<Bytes>> nals{{kSei, kIdr}, {kSlice}, {kIdr}, {kSlice, {}, kSei}};
    std::vector<Bytes> samples;
    for (const auto& sample : nals) samples.push_back(Sample(sample, lengthSize));
    // syncSamples are numbered from 1 here: samples 0 and 2 are the key frames that get the SPS
    // and PPS prefix.
    Load(test::MovieWithSamples(
        samples, MovieParams{.syncSamples = {1, 3}, .avc = WithLengthSize(lengthSize)}));
    const Bytes prefix = AnnexB({kSps, kPps});
    const Bytes want[] = {Joined(prefix, AnnexB({kSei, kIdr})), AnnexB({kSlice}),
                          Joined(prefix, AnnexB({kIdr})), AnnexB({kSlice, kSei})};
    for (uint32_t n = 0; n < 4; ++n) {
      Bytes got;
      EXPECT_EQ(Extract(n, got), kUnitOk) << n;
      EXPECT_EQ(got, want[n]) << n;
    }
    EXPECT_TRUE(log.empty());
  }
}

// With two PPS in the configuration, every unit gets the SPS and one PPS, key frame or not: kPps
// at even n and otherPps at odd n.
TEST_F(AccessUnits, TwoPictureParameterSetsAlternateOnEveryUnit) {
  const Bytes otherPps{0x68, 0xCE, 0x3C, 0x80};
  AvcConfig avc;
  avc.pps = {kPps, otherPps};
  Load(test::MovieWithSamples({Sample({kIdr}), Sample({kSlice}), Sample({kSlice}), Sample({kIdr})},
                              MovieParams{.syncSamples = {1, 4}, .avc = avc}));
  for (uint32_t n = 0; n < 4; ++n) {
    Bytes got;
    ASSERT_EQ(Extract(n, got), kUnitOk) << n;
    const Bytes& nal = n == 0 || n == 3 ? kIdr : kSlice;
    EXPECT_EQ(got, Joined(AnnexB({kSps, n % 2 == 0 ? kPps : otherPps}), AnnexB({nal}))) << n;
  }
}

TEST_F(AccessUnits, NalLengthsThatLeaveTheSampleRefuseOnlyThatSample) {
  Bytes claimsMore = Sample({kSlice, kSlice});
  // The first length field and NAL take 8 bytes, so index 11 is the low byte of the second length
  // field.
  claimsMore[4 + kSlice.size() + 3] += 100;  // the last NAL length claims 100 bytes too many
  Bytes middleRunsPast = Sample({kSlice, kSlice});
  // Index 3 is the low byte of the first length field.
  middleRunsPast[3] += 50;  // the first NAL unit covers the second and more
  Bytes wraps = Sample({kSlice});
  // With kSlice's 4 bytes, the length reads 0xFFFFFF04.
  wraps[0] = wraps[1] = wraps[2] = 0xFF;  // c + L would overflow 32 bits
  // Two bytes are left after the NAL unit, too few for a 4-byte length field.
  const Bytes strayBytes = Joined(Sample({kSlice}), {0x00, 0x00});
  const std::vector<Bytes> samples{Sample({kIdr}),   claimsMore,       Sample({kSlice}),
                                   middleRunsPast,   Sample({kSlice}), wraps,
                                   Sample({kSlice}), strayBytes,       Sample({kSlice})};
  // Only sample 0 is a key frame among these nine samples; the second sync number lies beyond the
  // track.
  Load(test::MovieWithSamples(samples, MovieParams{.syncSamples = {1, 20}}));
  for (uint32_t n = 0; n < samples.size(); ++n) {
    Bytes got;
    // The odd indices are the damaged samples.
    if (n % 2 == 1) {
      EXPECT_EQ(Extract(n, got), kUnitMalformed) << n;
      EXPECT_TRUE(got.empty()) << n;
    } else {
      // Well-formed samples after a refused one convert as if it had never been.
      EXPECT_EQ(Extract(n, got), kUnitOk) << n;
      EXPECT_EQ(got, n == 0 ? Joined(AnnexB({kSps, kPps}), AnnexB({kIdr})) : AnnexB({kSlice})) << n;
    }
  }
  // There is one line per refused sample, and the index in each message is the 0-based sample
  // number n: 1, 3, 5 and 7.
  ASSERT_EQ(log.size(), 4u);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].rfind("mp4: video sample " + std::to_string(2 * i + 1) + " of <", 0), 0u)
        << log[i];
  }
}

TEST_F(AccessUnits, SamplesOutsideTheFileAreRefused) {
  const Box movie = test::MovieWithSamples({Sample({kIdr}), Sample({kSlice})});
  const uint32_t fileSize = static_cast<uint32_t>(movie.Size());
  const struct {
    const char* name;
    uint32_t chunkOffset;  // 0: as built
    uint32_t sample;
  } cases[] = {
      {"chunk beyond the end of the file", fileSize + 100, 0},
      {"sample running past the end of the file", fileSize - 5, 0},
      {"sample not in the track", 0, 2},
  };
  // Each case starts from the same movie; only the first two replace its chunk table with a single
  // offset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Box file = movie;
    if (c.chunkOffset != 0)
      file.Child("moov/trak/mdia/minf/stbl").Replace("stco", test::Stco({c.chunkOffset}));
    Load(file);
    // Cleared for each case, so the count below covers this extraction alone.
    log.clear();
    Bytes got;
    EXPECT_EQ(Extract(c.sample, got), kUnitUnreadable);
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("mp4: ", 0), 0u) << log[0];
  }
}

TEST_F(AccessUnits, UnitsLargerThanTheDecoderBufferAreRefused) {
  const size_t prefixSize = AnnexB({kSps, kPps}).size();
  // One NAL unit behind a start code that fills the buffer up to `room`, plus `over` bytes.
  const auto filling = [](size_t room, size_t over) {
    Bytes nal(room - 3 + over, 0xAB);
    nal[0] = 0x41;
    return Sample({nal});
  };
  {
    SCOPED_TRACE("4-byte lengths");
    // Sample 1 is larger than the buffer, but its converted form fits exactly.
    Load(test::MovieWithSamples({Sample({kIdr}), filling(kCapacity, 0), filling(kCapacity, 1),
                                 filling(kCapacity - prefixSize, 1)},
                                MovieParams{.syncSamples = {1, 4}}));
    Bytes got;
    EXPECT_EQ(Extract(1, got), kUnitOk);
    EXPECT_EQ(got.size(), kCapacity);
    EXPECT_EQ(Extract(2, got), kUnitTooLarge);
    EXPECT_EQ(Extract(3, got), kUnitTooLarge) << "the parameter sets count";
    // got holds the result of the last refused call, for sample 3.
    EXPECT_TRUE(got.empty());
  }
  {
    SCOPED_TRACE("1-byte lengths");
    // The sample is smaller than the buffer; its start codes make it larger.
    const std::vector<Bytes> nals(24400, Bytes(255, 0x41));
    ASSERT_LT(Sample(nals, 1).size(), kCapacity);
    Load(test::MovieWithSamples({Sample({kIdr}, 1), Sample(nals, 1)},
                                MovieParams{.syncSamples = {1, 3}, .avc = WithLengthSize(1)}));
    Bytes got;
    EXPECT_EQ(Extract(1, got), kUnitTooLarge);
    EXPECT_TRUE(got.empty());
  }
  // Three refusals over both blocks; the log is not cleared between them.
  EXPECT_EQ(log.size(), 3u);
}

// Push takes the unit's storage and hands back the storage of a popped unit, or null when there is
// none to return; Pop copies into the caller's buffer and sets the length.
TEST(AccessUnitQueue, HandsUnitsOverOldestFirstAndReusesTheirStorage) {
  AccessUnitQueue queue;
  int changes = 0;
  queue.SetOnChange([&] { ++changes; });
  const auto filled = [](uint8_t value, int32_t length) {
    AccessUnit unit;
    unit.data = std::make_unique<uint8_t[]>(kAccessUnitBytes);
    std::fill_n(unit.data.get(), length, value);
    unit.length = length;
    return unit;
  };
  std::vector<uint8_t> buffer(kAccessUnitBytes);
  int32_t length = -1;

  AccessUnit first = filled(1, 10);
  const uint8_t* firstStorage = first.data.get();
  queue.Push(first);
  EXPECT_EQ(first.data, nullptr) << "nothing popped yet to hand back";
  AccessUnit second = filled(2, 20);
  queue.Push(second);
  EXPECT_EQ(queue.Count(), 2u);

  ASSERT_TRUE(queue.Pop(buffer.data(), length));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(buffer[9], 1);
  AccessUnit third = filled(3, 30);
  queue.Push(third);
  EXPECT_EQ(third.data.get(), firstStorage) << "the popped unit's storage comes back";

  AccessUnit empty = filled(4, 0);
  queue.Push(empty);
  EXPECT_EQ(queue.Count(), 2u) << "an empty unit would read as the end of the stream";

  for (const auto& [value, size] : {std::pair{2, 20}, std::pair{3, 30}}) {
    ASSERT_TRUE(queue.Pop(buffer.data(), length));
    EXPECT_EQ(length, size);
    EXPECT_EQ(buffer[size - 1], value);
  }
  length = -1;
  // An empty queue returns false and leaves length as it was.
  EXPECT_FALSE(queue.Pop(buffer.data(), length));
  EXPECT_EQ(length, -1);
  // Produced counts the three units that were queued; the empty one is not among them.
  EXPECT_EQ(queue.Produced(), 3u);
  // Six equals the three queued pushes plus the three pops that returned a unit.
  EXPECT_EQ(changes, 6) << "every push and pop is announced";
  queue.Clear();
  // Clear resets the produced count.
  EXPECT_EQ(queue.Produced(), 0u);
}

}  // namespace
}  // namespace quarvix
