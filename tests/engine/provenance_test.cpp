/*
 * Tests the provenance code: SettingsDigest and SettingsDigestText reduce a job description and
 * its format tables to a 32-character digest over a field-by-field text, FingerprintOf identifies
 * a source by its size, modification time and a 64-character hash of its first and last MiB, and
 * SourceRecord with MarkRecordShort writes a record and later rewrites it inside an output file.
 * Digest cases start from ResetSettings, change one thing each and compare the result with the
 * base digest. Pinned digests and the full default text keep outputs already on disk recognisable.
 * Fingerprint cases write a file through the fixture's Of, set its modification time, then flip
 * single bytes.
 */
#include "engine/provenance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/job_description.h"
#include "settings/new_configuration.h"
#include "stamp/format_tables.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// The digest of a record's job, with the bit rate following the sources or not.
std::string Digest(const AppSettings& s, const FormatTables& formats, bool bitrateFollowsSource) {
  // The follows flag is set on the description, not on the settings, so each case can flip it
  // through the third argument of its change.
  JobDescription description = JobDescriptionFrom(s);
  description.bitrateFollowsSource = bitrateFollowsSource;
  return SettingsDigest(description, formats);
}

TEST(SettingsDigestTest, ChangesWithWhatThePictureOrSoundShowsAndWithNothingElse) {
  AppSettings base{};
  ResetSettings(base);
  const FormatTables baseFormats = FormatTables::Defaults();
  // The base anchors the second stamp, the time stamp, as the unused-pixel-position case shows, so
  // both the margin case and the ignored posY case have an anchored stamp to differ from.
  ASSERT_TRUE(SetAnchor(base, 1, {StampAnchor::kBottomLeft, 300, 300, 500}));
  const std::string digest = Digest(base, baseFormats, false);
  ASSERT_EQ(digest.size(), 32u);

  using Change = std::function<void(AppSettings&, FormatTables&, bool&)>;
  const struct {
    const char* name;
    Change change;
    // True when the change must move the digest, false when the digest must stay equal to the
    // base.
    bool counts;
  } cases[] = {
      {"language", [](AppSettings& s, FormatTables&, bool&) { s.language = 12; }, true},
      {"date format", [](AppSettings& s, FormatTables&, bool&) { s.dateStamp.formatIndex = 2; },
       true},
      {"the custom date format in use",
       [](AppSettings& s, FormatTables& f, bool&) {
         // Index 0 selects the custom entry, so the custom text set next reaches the digest; the
         // same table change with another index in use does not count.
         s.dateStamp.formatIndex = 0;
         f.date[0][0] = "%Y";
       },
       true},
      {"time format", [](AppSettings& s, FormatTables&, bool&) { s.timeStamp.formatIndex = 3; },
       true},
      {"font",
       [](AppSettings& s, FormatTables&, bool&) {
         SetFieldText(s.dateStamp.font.lfFaceName, "DejaVu Serif");
       },
       true},
      {"weight", [](AppSettings& s, FormatTables&, bool&) { s.timeStamp.font.lfWeight += 100; },
       true},
      {"an absolute stamp's position",
       [](AppSettings& s, FormatTables&, bool&) { s.dateStamp.posX += 1; }, true},
      {"an anchored stamp's margin",
       [](AppSettings& s, FormatTables&, bool&) {
         SetAnchor(s, 1, {StampAnchor::kBottomLeft, 400, 300, 500});
       },
       true},
      {"transparency", [](AppSettings& s, FormatTables&, bool&) { s.dateStamp.transparency = 30; },
       true},
      {"schedule", [](AppSettings& s, FormatTables&, bool&) { s.timeStamp.scheduleMode = 2; },
       true},
      {"a stamp turned off", [](AppSettings& s, FormatTables&, bool&) { s.dateStamp.enabled = 0; },
       true},
      {"zone",
       [](AppSettings& s, FormatTables&, bool&) {
         SetZoneChoice(s, {ZoneMode::kNamed, "Asia/Tokyo"});
       },
       true},
      {"adjustment", [](AppSettings& s, FormatTables&, bool&) { s.adjustHours = 1; }, true},
      {"output size", [](AppSettings& s, FormatTables&, bool&) { s.outputSizeIndex = 4; }, true},
      {"bit rate", [](AppSettings& s, FormatTables&, bool&) { s.bitrateTenths += 10; }, true},
      {"bit rate after the source",
       [](AppSettings&, FormatTables&, bool& follows) { follows = true; }, true},
      {"speed-up",
       [](AppSettings& s, FormatTables&, bool&) {
         // The factor only counts while the speed-up is on, as the last case shows, so both are
         // set together.
         s.speedUp = 1;
         s.speedUpFactor = 4;
       },
       true},
      {"no sound", [](AppSettings& s, FormatTables&, bool&) { s.disableAudio = 1; }, true},

      {"rename pattern",
       [](AppSettings& s, FormatTables&, bool&) {
         // Output naming, file times, preview state and the encoder back end change neither
         // picture nor sound, so none of them may move the digest.
         s.renameOutput = 1;
         SetFieldText(s.renamePattern, "holiday");
       },
       false},
      {"file times", [](AppSettings& s, FormatTables&, bool&) { s.setModificationTime = 1; },
       false},
      {"preview zoom and last file",
       [](AppSettings& s, FormatTables&, bool&) {
         s.previewZoom = 2;
         SetFieldText(s.lastAddedFile, "/somewhere/else.mov");
       },
       false},
      {"back end",
       [](AppSettings& s, FormatTables&, bool&) {
         s.hwEncode = 1;
         s.accelMode = kAccelNvidia;
       },
       false},
      {"a custom format not in use", [](AppSettings&, FormatTables& f, bool&) { f.time[0] = "%H"; },
       false},
      {"an anchored stamp's unused pixel position",
       [](AppSettings& s, FormatTables&, bool&) { s.timeStamp.posY += 100; }, false},
      {"a speed-up factor while the speed-up is off",
       [](AppSettings& s, FormatTables&, bool&) { s.speedUpFactor = 7; }, false},
  };
  // Each case starts from a fresh copy of the base settings and tables, so no change carries over
  // into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings s = base;
    FormatTables f = baseFormats;
    bool follows = false;
    c.change(s, f, follows);
    const std::string changed = Digest(s, f, follows);
    EXPECT_EQ(changed != digest, c.counts);
  }

  // Following the sources, the stored bit rate no longer counts.
  AppSettings otherRate = base;
  // With the bit rate following the sources, a different stored rate must give the same digest as
  // the base does.
  otherRate.bitrateTenths += 10;
  EXPECT_EQ(Digest(otherRate, baseFormats, true), Digest(base, baseFormats, true));

  // A disabled stamp's look does not count.
  AppSettings off = base;
  // The comparison is against the disabled copy, not the base, because turning the stamp off
  // already moves the digest.
  off.dateStamp.enabled = 0;
  AppSettings offRestyled = off;
  offRestyled.dateStamp.font.lfWeight = 700;
  offRestyled.dateStamp.formatIndex = 3;
  EXPECT_EQ(Digest(off, baseFormats, false), Digest(offRestyled, baseFormats, false));
}

// Outputs on disk carry these digests; a later batch must still recognise them.
TEST(SettingsDigestTest, StaysTheSameForOutputsAlreadyOnDisk) {
  // Each digest here is fixed text; if one changes, outputs stamped under the old digest would no
  // longer match a new batch.
  const FormatTables defaults = FormatTables::Defaults();
  const struct {
    const char* name;
    std::function<void(AppSettings&, FormatTables&)> make;
    const char* digest;
  } cases[] = {
      {"default", [](AppSettings& s, FormatTables&) { ResetSettings(s); },
       "262fc23ea85083a587d4c20b37e8ca29"},
      {"new configuration", [](AppSettings& s, FormatTables&) { ResetToNewConfiguration(s); },
       "b89572818db1efb8c41dfc990012c2b2"},
      {"custom formats in a second language",
       [](AppSettings& s, FormatTables& f) {
         ResetSettings(s);
         s.language = 5;
         s.dateStamp.formatIndex = 0;
         s.timeStamp.formatIndex = 0;
         f.date[3][0] = "%#d. %B %Y";
         f.time[0] = "%H.%M";
         s.dateStamp.uppercase = 1;
       },
       "12e00bee733c6bdd37f5582c3b4ad4de"},
      {"anchored with a zone",
       [](AppSettings& s, FormatTables&) {
         ResetSettings(s);
         SetAnchor(s, 0, {StampAnchor::kTopRight, 150, 250, 700});
         SetAnchor(s, 1, {StampAnchor::kBottomRight, 0, 5000, 100});
         SetZoneChoice(s, {ZoneMode::kFromFile, "Europe/Berlin"});
         s.adjustMinutes = -7;
         s.timeStamp.rotation = 90;
       },
       "4ae0f0b520123130197db9fbcd2af13c"},
      {"speed-up without sound",
       [](AppSettings& s, FormatTables&) {
         ResetSettings(s);
         s.speedUp = 1;
         s.speedUpFactor = 6;
         s.disableAudio = 1;
         s.outputSizeIndex = 3;
         s.bitrateTenths = 250;
         s.dateStamp.enabled = 0;
       },
       "5aca0f51629c27712df64236f04d946e"},
      {"a face named outside ASCII, bold italic",
       [](AppSettings& s, FormatTables&) {
         ResetSettings(s);
         // ASSERT_TRUE inside this void lambda returns only from the lambda on failure; the digest
         // comparison after it still runs.
         ASSERT_TRUE(SetFieldText(s.dateStamp.font.lfFaceName, "Noto Sans CJK 日本語 Ü"));
         s.dateStamp.font.lfWeight = 700;
         s.dateStamp.font.lfItalic = 1;
       },
       "061b27f7cddb40cb43df63e3298933e6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings start zeroed and each case's make calls a reset itself before changing anything.
    AppSettings s{};
    FormatTables f = defaults;
    c.make(s, f);
    EXPECT_EQ(SettingsDigest(JobDescriptionFrom(s), f), c.digest);
  }
  // The text behind the default's digest, field by field: a change that moves the digest shows
  // here as the field it changed.
  AppSettings s{};
  ResetSettings(s);
  // Each line is key=value, and text values are written as their length, a colon and the text:
  // "5:Arial", "3:%#x", "9:%#H:%M:%S", and "0:" for an empty zone name.
  EXPECT_EQ(SettingsDigestText(JobDescriptionFrom(s), defaults),
            "record=1\n"
            "language=3\n"
            "adjust-years=0\n"
            "adjust-months=0\n"
            "adjust-days=0\n"
            "adjust-hours=0\n"
            "adjust-minutes=0\n"
            "adjust-seconds=0\n"
            "zone=0\n"
            "zone-name=0:\n"
            "size=6\n"
            "bitrate=250\n"
            "speed-up=1\n"
            "sound=1\n"
            "date.enabled=1\n"
            "date.format=1\n"
            "date.format-text=3:%#x\n"
            "date.uppercase=0\n"
            "date.face=5:Arial\n"
            "date.weight=700\n"
            "date.italic=0\n"
            "date.anchor=0\n"
            "date.x=64\n"
            "date.y=64\n"
            "date.point-size=360\n"
            "date.outline=1\n"
            "date.brightness=220\n"
            "date.outline-brightness=20\n"
            "date.transparency=0\n"
            "date.rotation=0\n"
            "date.schedule=0\n"
            "date.scene-on=3\n"
            "date.scene-threshold=0\n"
            "date.date-on=3\n"
            "date.period-on=3\n"
            "date.period=60\n"
            "date.fade=-1\n"
            "date.delay=-1\n"
            "time.enabled=1\n"
            "time.format=1\n"
            "time.format-text=9:%#H:%M:%S\n"
            "time.uppercase=0\n"
            "time.face=5:Arial\n"
            "time.weight=700\n"
            "time.italic=0\n"
            "time.anchor=0\n"
            "time.x=64\n"
            "time.y=960\n"
            "time.point-size=360\n"
            "time.outline=1\n"
            "time.brightness=220\n"
            "time.outline-brightness=20\n"
            "time.transparency=0\n"
            "time.rotation=0\n"
            "time.schedule=0\n"
            "time.scene-on=3\n"
            "time.scene-threshold=0\n"
            "time.date-on=3\n"
            "time.period-on=3\n"
            "time.period=60\n"
            "time.fade=-1\n"
            "time.delay=-1\n");
}

// The face name goes into the hashed text as the UTF-8 of the record's UTF-16 name, counted in
// bytes: outputs stamped with a face named outside ASCII stay recognised.
TEST(SettingsDigestTest, HashesTheFaceNameAsUtf8WithItsByteLength) {
  // The face name is 19 characters but 26 UTF-8 bytes: 14 for "Noto Sans CJK ", 9 for the three
  // CJK characters, 1 for the space and 2 for Ü, so the prefix must read 26.
  AppSettings s{};
  ResetSettings(s);
  ASSERT_TRUE(SetFieldText(s.dateStamp.font.lfFaceName, "Noto Sans CJK 日本語 Ü"));
  s.dateStamp.font.lfWeight = 700;
  s.dateStamp.font.lfItalic = 1;
  const std::string text = SettingsDigestText(JobDescriptionFrom(s), FormatTables::Defaults());
  // The neighbouring fields are matched as well, so the test also checks where the face line sits
  // in the text.
  EXPECT_NE(text.find("\ndate.uppercase=0\n"
                      "date.face=26:Noto Sans CJK 日本語 Ü\n"
                      "date.weight=700\n"
                      "date.italic=1\n"
                      "date.anchor=0\n"),
            std::string::npos)
      << text;
}

class FingerprintTest : public ::testing::Test {
 protected:
  // Three MiB puts a whole MiB between the first and the last MiB, which the byte that must not
  // count falls inside.
  static constexpr size_t kSize = 3 << 20;

  void SetUp() override {
    content.resize(kSize);
    // A varying pattern rather than a constant fill, so no range of the file repeats another.
    for (size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>(i * 131 % 251);
  }

  // Writes the bytes over the same path, sets its modification time, then fingerprints it; the
  // default time gives every call the same time unless a case passes another.
  SourceFingerprint Of(const std::string& bytes, timespec modified = {1600000000, 5}) {
    const auto path = dir / "source.mov";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // The first entry is the access time, left as it is by UTIME_OMIT; the second sets the
    // modification time to the given seconds and nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    SourceFingerprint f;
    std::string error;
    EXPECT_TRUE(FingerprintOf(path, f, &error)) << error;
    return f;
  }

  test::TempDir dir;
  std::string content;
};

TEST_F(FingerprintTest, TakesTheSizeTheTimeAndTheFirstAndLastMiB) {
  const SourceFingerprint original = Of(content);
  EXPECT_EQ(original.size, kSize);
  EXPECT_EQ(original.modifiedSeconds, 1600000000);
  EXPECT_EQ(original.modifiedNanoseconds, 5);
  // The ends hash is 64 characters, against the 32 of a settings digest.
  EXPECT_EQ(original.endsHash.size(), 64u);
  // The same bytes and time must give an equal fingerprint, so fingerprints can be compared
  // directly.
  EXPECT_EQ(Of(content), original);

  const struct {
    const char* name;
    size_t at;
    bool counts;
  } bytes[] = {
      {"first byte", 0, true},
      {"last byte of the first MiB", (1 << 20) - 1, true},
      {"first byte of the last MiB", kSize - (1 << 20), true},
      {"last byte", kSize - 1, true},
      {"between the two", (1 << 20) + 5, false},
  };
  for (const auto& b : bytes) {
    SCOPED_TRACE(b.name);
    std::string changed = content;
    // Flipping the low bit changes exactly one byte.
    changed[b.at] ^= 1;
    EXPECT_EQ(Of(changed) != original, b.counts);
  }
  // One nanosecond of difference in the modification time must count.
  EXPECT_NE(Of(content, {1600000000, 6}), original);
  // One extra byte changes the size and moves the last MiB.
  EXPECT_NE(Of(content + "x"), original);
  // A file smaller than the two ranges is read whole.
  EXPECT_NE(Of("abc").endsHash, Of("abd").endsHash);

  SourceFingerprint f;
  std::string error;
  // A missing file fails and fills in the error.
  EXPECT_FALSE(FingerprintOf(dir / "missing.mov", f, &error));
  EXPECT_FALSE(error.empty());
  // A directory fails as well.
  EXPECT_FALSE(FingerprintOf(dir.path(), f, &error));
}

TEST_F(FingerprintTest, AShortSourceMarksItsOutputsRecordInPlace) {
  SourceFingerprint f;
  f.size = 42;
  f.endsHash = std::string(64, 'a');
  // The record carries the fingerprint and a 32-character digest, and starts out marked
  // "frames=whole".
  const std::string record = SourceRecord(f, std::string(32, 'b'));
  ASSERT_NE(record.find("frames=whole"), std::string::npos);
  std::string shortRecord = record;
  // "whole" and "short" are both five bytes, so the rewrite happens in place without shifting
  // anything after it.
  shortRecord.replace(shortRecord.find("whole"), 5, "short");

  // The record far from the end of the file, where a long movie box would put it.
  const std::string before(3 << 20, 'm'), after((1 << 20) + 17, 'v');
  // The record sits 3 MiB into the file with over a MiB after it, so it lies outside both the
  // first and the last MiB.
  const auto path = dir / "out.mp4";
  std::ofstream(path, std::ios::binary) << before << record << after;
  // The file is opened for writing, because the mark changes bytes inside it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // True when the record was found and rewritten.
  EXPECT_TRUE(MarkRecordShort(fd, record));
  // Once marked it is no longer there to be found.
  EXPECT_FALSE(MarkRecordShort(fd, record));
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // The whole file must equal the original apart from the five changed bytes, so nothing else is
  // written and the size stays the same.
  EXPECT_EQ(text, before + shortRecord + after);
}

}  // namespace
}  // namespace quarvix
