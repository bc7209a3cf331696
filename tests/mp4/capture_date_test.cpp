// The capture date of phones: its text, and where the movie box keeps it.
#include "mp4/capture_date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "mp4_check_fixture.h"
#include "support/civil_time.h"

namespace quarvix {
namespace {

using test::Box;

using test::Utc;

// The date text the iPhone cases expect; its +0300 offset puts the instant three hours before the
// wall time, at 08:25:57 UTC.
constexpr const char* kIphone = "2019-06-01T11:25:57+0300";

TEST(CaptureDate, IsoTextWithItsOffset) {
  // Every row but the leap day names this one moment, 08:25:57 UTC. The rows write it with offsets
  // from +14:00 to -03:30, in colon, hour-only, Z and fractional forms; -0330, for example, turns
  // 04:55:57 into 08:25:57 and gives an offset of -12600 seconds.
  const int64_t at = Utc(2019, 6, 1, 8, 25, 57);
  const struct {
    const char* text;
    int64_t instant;
    int32_t offset;
  } read[] = {
      {kIphone, at, 3 * 3600},
      {"2019-06-01T11:25:57+03:00", at, 3 * 3600},
      {"2019-06-01T11:25:57+03", at, 3 * 3600},
      {"2019-06-01T08:25:57Z", at, 0},
      {"2019-06-01T11:25:57.123456+0300", at, 3 * 3600},
      {"2019-06-01T04:55:57-0330", at, -(3 * 3600 + 30 * 60)},
      {"2019-06-01T22:25:57+1400", at, 14 * 3600},
      {"2020-02-29T00:00:00-0100", Utc(2020, 2, 29, 1, 0, 0), -3600},
  };
  // The leap-day row checks that 2020-02-29 00:00:00 at -0100 becomes 01:00 UTC on the same day.
  for (const auto& c : read) {
    SCOPED_TRACE(c.text);
    CaptureDate date;
    ASSERT_TRUE(ParseCaptureDate(c.text, date));
    EXPECT_EQ(date.instant, c.instant);
    EXPECT_EQ(date.offset, c.offset);
    // The date keeps its source text as written, colon and fraction included.
    EXPECT_EQ(date.text, c.text);
  }
  // Without an offset the date cannot be placed in time; the rest is no date at all.
  for (const char* text :
       {"2019-06-01T11:25:57", "2019-06-01 11:25:57+0300", "2019-06-01T11:25:57+0300 ",
        "2019-13-01T11:25:57Z", "2019-02-29T11:25:57Z", "2019-06-31T11:25:57Z",
        "2019-06-01T24:00:00Z", "2019-06-01T11:60:00Z", "2019-06-01T11:25:60Z",
        "2019-06-01T11:25:57+1500", "2019-06-01T11:25:57+03:60", "2019-06-01T11:25:57+3",
        "2019-06-01T11:25:57.+0300", "2019-6-01T11:25:57Z", "", "+2019-06-01T11:25:57Z",
        "2019-06-01T11:25:57ZZ"}) {
    // The texts refused here have a missing offset, a space for T, a trailing space, month 13, 29
    // February of 2019, 31 June, hour 24, minute or second 60, offset +15 or offset minute 60, a
    // one-digit offset or month, an empty fraction, a leading sign or a doubled Z.
    CaptureDate date;
    EXPECT_FALSE(ParseCaptureDate(text, date)) << text;
  }
  // Text longer than any date is refused before it is read, fraction or not.
  CaptureDate date;
  // This text is 81 characters long, against 31 for the longest row accepted above.
  EXPECT_FALSE(ParseCaptureDate("2019-06-01T11:25:57." + std::string(60, '0') + "Z", date));
}

// Checks files built from the minimal movie, whose moov each case edits before the fixture's Check
// parses it and fills mp4.
class CaptureDateInTheFile : public Mp4Check {
 protected:
  // The minimal movie, header time 2019-06-01 08:25:40 UTC, changed by `edit`.
  Box Movie(const std::function<void(Box& moov)>& edit) {
    test::MovieParams params;
    // The movie header counts seconds from 1904, so 2082844800 is added to the Unix time. The
    // header time falls 17 seconds before the phone's capture date, which keeps the two apart.
    params.creationTime = static_cast<uint32_t>(Utc(2019, 6, 1, 8, 25, 40) + 2082844800);
    Box file = test::MinimalMovie(params);
    // Only the moov box is handed to the edit, so each case places its boxes relative to the
    // movie's own children.
    edit(file.Child("moov"));
    return file;
  }
};

TEST_F(CaptureDateInTheFile, FoundWhereIPhonesAndFFmpegPutIt) {
  // A make key comes first, so the date has to be found by its key name rather than by its
  // position.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"com.apple.quicktime.make", "Apple"}, {std::string(kCaptureDateKey), kIphone}};
  const struct {
    const char* what;
    std::function<void(Box&)> edit;
    const char* found;  // nullptr: none
  } cases[] = {
      {"movie meta, QuickTime style", [&](Box& m) { m.Add(test::MetaKeys(keys)); }, kIphone},
      {"user data meta, full box",
       [&](Box& m) { m.Add(Box("udta").Add(Box("free")).Add(test::MetaKeys(keys, true))); },
       kIphone},
      {"before the track", [&](Box& m) { m.InsertBefore("trak", test::MetaKeys(keys)); }, kIphone},
      {"keys before the handler",
       [&](Box& m) {
         // The handler is added again at the end and removed by name so that, as the case name
         // says, the keys precede the handler; the date must still be read.
         Box meta = test::MetaKeys(keys);
         meta.Add(meta.Child("hdlr"));
         meta.Remove("hdlr");
         m.Add(std::move(meta));
       },
       kIphone},
      {"the first of two",
       [&](Box& m) {
         // Two metas carry a date, and the first meta's date wins over the later iPhone one.
         m.Add(test::MetaKeys({{std::string(kCaptureDateKey), "2020-01-01T00:00:00Z"}}));
         m.Add(test::MetaKeys(keys));
       },
       "2020-01-01T00:00:00Z"},
      {"an unreadable one, then a good one",
       [&](Box& m) {
         // An unreadable date does not end the search; the next meta's date is used.
         m.Add(test::MetaKeys({{std::string(kCaptureDateKey), "yesterday"}}));
         m.Add(test::MetaKeys(keys));
       },
       kIphone},
      {"a track's meta says nothing about the recording",
       [&](Box& m) { m.Child("trak").Add(test::MetaKeys(keys)); }, nullptr},
      {"a track's user data neither",
       [&](Box& m) { m.Child("trak").Add(Box("udta").Add(test::MetaKeys(keys, true))); }, nullptr},
      {"other keys only",
       [&](Box& m) {
         // A date-shaped value under another key gives no date, since only the capture key counts.
         m.Add(test::MetaKeys({{"com.apple.quicktime.make", kIphone}}));
       },
       nullptr},
      {"no meta", [](Box&) {}, nullptr},
  };
  // Every case must still pass the check with its 30 frames, so where the date sits never affects
  // the parse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Check(Movie(c.edit)), kCheckOk) << message;
    EXPECT_EQ(mp4.FrameCount(), 30u);
    ASSERT_EQ(mp4.captureDate.has_value(), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(mp4.captureDate->text, c.found);
    }
  }
}

TEST_F(CaptureDateInTheFile, ACraftedMetaGivesNoDateAndNeverFailsTheFile) {
  const std::string key(kCaptureDateKey);
  // A meta box with raw keys and items, for the sizes and counts a file may lie about.
  const auto meta = [](Box keys, Box items) {
    return Box("meta").Add(test::Hdlr("", "mdta")).Add(std::move(keys)).Add(std::move(items));
  };
  const auto keysOf = [&](uint32_t count, uint32_t keySize) {
    // A keys box holds a zero version-and-flags word and the entry count, then one entry made of
    // its size, the namespace mdta and the capture key name.
    return Box("keys").U32(0).U32(count).U32(keySize).Chars("mdta").Chars(key);
  };
  const auto item = [](uint32_t index, uint32_t dataSize, uint32_t type, const std::string& text) {
    // An ilst with one item whose type field is the key index. It holds a data box of the given
    // size, then a data type, a zero word and the text.
    return Box("ilst").Add(Box()
                               .U32(8 + 16 + uint32_t(text.size()))
                               .U32(index)
                               .Add(Box("data").SizeField(dataSize).U32(type).U32(0).Chars(text)));
  };
  // A key entry is its 4-byte size, its 4-byte namespace and then the name. A data box is 8 header
  // bytes, 4 of type and 4 more before the text, so kIphone's 24 characters give 40.
  const uint32_t goodKey = 8 + uint32_t(key.size());
  const uint32_t goodData = 16 + uint32_t(std::string(kIphone).size());
  const struct {
    const char* what;
    Box meta;
  } cases[] = {
      {"a key count of four billion",
       meta(keysOf(0xFFFFFFFFu, goodKey), item(1, goodData, 1, kIphone))},
      {"a key size of zero", meta(keysOf(1, 0), item(1, goodData, 1, kIphone))},
      {"a key size past the box", meta(keysOf(1, 0x7FFFFFFF), item(1, goodData, 1, kIphone))},
      {"a key size under its header", meta(keysOf(1, 7), item(1, goodData, 1, kIphone))},
      {"an item for key 0", meta(keysOf(1, goodKey), item(0, goodData, 1, kIphone))},
      {"an item for a key that is not there",
       meta(keysOf(1, goodKey), item(2, goodData, 1, kIphone))},
      {"a data box past its item", meta(keysOf(1, goodKey), item(1, 0xFFFFFFF0u, 1, kIphone))},
      {"a data box too small", meta(keysOf(1, goodKey), item(1, 8, 1, kIphone))},
      {"binary data", meta(keysOf(1, goodKey), item(1, goodData, 0, kIphone))},
      {"text far too long for a date",
       meta(keysOf(1, goodKey), item(1, 16 + 100000, 1, std::string(100000, '9')))},
      {"an item running past the list",
       meta(keysOf(1, goodKey),
            Box("ilst").U32(0x10000).U32(1).Add(Box("data").U32(1).U32(0).Chars(kIphone)))},
      {"keys cut short", meta(Box("keys").U32(0).U32(1).U32(goodKey).Chars("md"), Box("ilst"))},
      {"a meta box of nothing", Box("meta")},
      {"a meta box of four bytes", Box("meta").U32(0)},
      {"a meta box past the movie box", test::MetaKeys({{key, kIphone}}).SizeField(0x7FFFFFFF)},
  };
  // Each crafted meta is tried in moov and again under udta, the two places the date is read from,
  // and neither may fail the check or add a date.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Check(Movie([&](Box& m) { m.Add(c.meta); })), kCheckOk) << message;
    EXPECT_EQ(mp4.FrameCount(), 30u);
    EXPECT_FALSE(mp4.captureDate.has_value());
    ASSERT_EQ(Check(Movie([&](Box& m) { m.Add(Box("udta").Add(c.meta)); })), kCheckOk) << message;
    EXPECT_FALSE(mp4.captureDate.has_value());
  }
}

}  // namespace
}  // namespace quarvix
