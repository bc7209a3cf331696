/*
 * Checks that JobDescriptionFrom turns a settings record into the plain description a job runs
 * from. Each case builds an AppSettings record, converts it and compares every field through
 * ExpectDescription against values written out by hand. The stored stamp styles are not written
 * out; they are compared with StampStyleFrom of the same record. The last test passes a hand-made
 * record through SaveSettingsFile and LoadSettingsFile first, so the description is built from
 * what loading repaired.
 */
#include "settings/job_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/new_configuration.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// What a job is to do, written out per case; the stamps' styles are compared with the record's
// (StampStyleFromTakesEveryFieldTheStampLayersRead pins that conversion).
struct Expected {
  int32_t language;
  TimeAdjustment adjustment;
  ZoneChoice zone;
  AnchorPlacement date;
  AnchorPlacement time;
  int32_t outputSizeIndex;
  uint32_t outputWidth;
  uint32_t outputHeight;
  int32_t bitrate;
  bool bitrateFollowsSource;
  int32_t speedUp;
  bool keepSound;
  bool renameOutput;
  std::string renamePattern;
  bool setCreationTime;
  bool setModificationTime;
  BackEndWish backEnd;
};

// Index 0 of stamps is checked against the date placement and index 1 against the time placement,
// matching date() and time(). The styles come from the record passed in, so a case only spells out
// placements.
void ExpectDescription(const JobDescription& description, const AppSettings& record,
                       const Expected& e) {
  EXPECT_EQ(description.language, e.language);
  EXPECT_EQ(description.adjustment, e.adjustment);
  EXPECT_EQ(description.zone, e.zone);
  EXPECT_EQ(description.stamps[0].placement, e.date);
  EXPECT_EQ(description.stamps[1].placement, e.time);
  EXPECT_TRUE(description.date() == StampStyleFrom(record.dateStamp));
  EXPECT_TRUE(description.time() == StampStyleFrom(record.timeStamp));
  EXPECT_EQ(description.outputSizeIndex, e.outputSizeIndex);
  EXPECT_EQ(description.outputWidth, e.outputWidth);
  EXPECT_EQ(description.outputHeight, e.outputHeight);
  EXPECT_EQ(description.bitrate, e.bitrate);
  EXPECT_EQ(description.bitrateFollowsSource, e.bitrateFollowsSource);
  EXPECT_EQ(description.speedUp, e.speedUp);
  EXPECT_EQ(description.keepSound, e.keepSound);
  EXPECT_EQ(description.renameOutput, e.renameOutput);
  EXPECT_EQ(description.renamePattern, e.renamePattern);
  EXPECT_EQ(description.setCreationTime, e.setCreationTime);
  EXPECT_EQ(description.setModificationTime, e.setModificationTime);
  EXPECT_EQ(description.backEnd, e.backEnd);
}

// A value-initialised placement, expected for both stamps wherever the record holds no anchors:
// the reset record and the old record.
constexpr AnchorPlacement kAbsolute{};
// What a reset record holds, though it names no output until renaming is on.
constexpr const char* kDefaultPattern = "@N-20@F@f-@L@l";

// A record as a file from before the tagged block holds it, with every option away from its
// default, and a record that a hand-made file fills with values no dialog would store.
AppSettings OldRecord() {
  // Resetting first gives every field not set below its default, and the zone and anchors stay
  // unset as in an old file.
  AppSettings s{};
  ResetSettings(s);
  // 17 comes through unchanged, so it lies inside the language range; 99 in the crafted test does
  // not.
  s.language = 17;
  s.adjustYears = -2;
  s.adjustMonths = 11;
  s.adjustDays = 3;
  s.adjustHours = -23;
  s.adjustMinutes = 59;
  s.adjustSeconds = -1;
  s.outputSizeIndex = 1;
  // Bit rate is tenths times 100000: 1500 gives 150000000, and the default 25000000 comes from
  // 250.
  s.bitrateTenths = 1500;
  s.speedUp = 1;
  // With speedUp on, the factor becomes the description's speedUp of 10; with speedUp off the
  // description holds 1 whatever the factor.
  s.speedUpFactor = 10;
  s.disableAudio = 1;
  s.renameOutput = 1;
  SetFieldText(s.renamePattern, "Trip @N @F");
  s.setCreationTime = 1;
  s.setModificationTime = 1;
  s.accelMode = kAccelQuickSync;
  s.hwDecode = 1;
  // Small changes to both stamps make the style comparison in ExpectDescription see records whose
  // styles differ from the defaults.
  s.dateStamp.posX = 12;
  s.timeStamp.rotation = 270;
  return s;
}

// Every field of the stored style that drawing, the schedule or the settings digest reads, each
// set away from its default, comes over as a plain value; the face name from UTF-16.
TEST(JobDescriptionTest, StampStyleFromTakesEveryFieldTheStampLayersRead) {
  AppSettings record{};
  ResetSettings(record);
  StampSettings& stored = record.timeStamp;
  stored.enabled = 2;
  stored.formatIndex = 11;
  stored.customHasDate = 1;
  stored.customHasTime = 0;
  stored.uppercase = 1;
  // Asserted because the rest of the test relies on the face name fitting. The non-ASCII text
  // checks the conversion from the UTF-16 field to UTF-8.
  ASSERT_TRUE(SetFieldText(stored.font.lfFaceName, "Noto Sans CJK 日本語 Ü"));
  stored.font.lfWeight = 600;
  stored.font.lfItalic = 1;
  stored.font.lfHeight = -40;  // the size comes from pointSizeTenths alone
  stored.pointSizeTenths = 365;
  stored.posX = 1234;
  stored.posY = 567;
  stored.outline = 0;
  stored.fontBrightness = 17;
  stored.outlineBrightness = 201;
  stored.transparency = 35;
  stored.rotation = 180;
  stored.scheduleMode = 3;
  stored.sceneOnSeconds = 4;
  stored.sceneThreshold = 9;
  stored.dateOnSeconds = 6;
  stored.periodOnSeconds = 7;
  stored.periodSeconds = 70;
  stored.fadeEnabled = 1;
  stored.fadeSeconds = 2;
  stored.delayEnabled = 0;
  stored.delaySeconds = 8;
  const StampStyle expected{.enabled = true,
                            .formatIndex = 11,
                            .customHasDate = true,
                            .customHasTime = false,
                            .uppercase = true,
                            .family = "Noto Sans CJK 日本語 Ü",
                            .weight = 600,
                            .italic = true,
                            .pointSizeTenths = 365,
                            .posX = 1234,
                            .posY = 567,
                            .outline = 0,
                            .fontBrightness = 17,
                            .outlineBrightness = 201,
                            .transparency = 35,
                            .rotation = 180,
                            .scheduleMode = 3,
                            .sceneOnSeconds = 4,
                            .sceneThreshold = 9,
                            .dateOnSeconds = 6,
                            .periodOnSeconds = 7,
                            .periodSeconds = 70,
                            .fadeEnabled = true,
                            .fadeSeconds = 2,
                            .delayEnabled = false,
                            .delaySeconds = 8};
  // The time stamp gets every change, so any field the conversion drops or mixes up makes the
  // comparison fail.
  const JobDescription description = JobDescriptionFrom(record);
  EXPECT_TRUE(description.time() == expected);
  // Compared on its own so that a failure prints the two texts, which operator== alone does not.
  EXPECT_EQ(description.time().family, expected.family);
  // The untouched date stamp must stay distinct from the changed time stamp, which shows the two
  // stamps are not crossed over.
  EXPECT_TRUE(description.date() == StampStyleFrom(record.dateStamp));
  EXPECT_FALSE(description.date() == expected);
}

TEST(JobDescriptionTest, DescribesWhatTheRecordAsks) {
  const struct {
    const char* name;
    std::function<void(AppSettings&)> make;
    Expected expected;
  } cases[] = {
      {"default",
       [](AppSettings& s) { ResetSettings(s); },
       {3,
        {},
        {},
        kAbsolute,
        kAbsolute,
        6,
        1920,
        1080,
        25000000,
        false,
        1,
        true,
        false,
        kDefaultPattern,
        false,
        false,
        {}}},
      {"new configuration",
       [](AppSettings& s) { ResetToNewConfiguration(s); },
       {3,
        {},
        DefaultZoneChoice(),
        {StampAnchor::kTopLeft, 300, 300, 500},
        {StampAnchor::kBottomLeft, 300, 300, 500},
        7,
        1,
        1,
        25000000,
        true,
        1,
        true,
        false,
        kDefaultPattern,
        false,
        false,
        {}}},
      {"old record without the tagged block",
       [](AppSettings& s) { s = OldRecord(); },
       {17,
        {-2, 11, 3, -23, 59, -1},
        {},
        kAbsolute,
        kAbsolute,
        1,
        640,
        360,
        150000000,
        false,
        10,
        false,
        true,
        "Trip @N @F",
        true,
        true,
        {AccelVendor::kQuickSync, true, false}}},
      {"NVIDIA encoding, speed-up off",
       [](AppSettings& s) {
         // The NVIDIA case in the table expects speedUp 1 although the factor is 7, because
         // speedUp itself stays off.
         ResetSettings(s);
         s.accelMode = kAccelNvidia;
         s.hwEncode = 1;
         s.speedUpFactor = 7;
         SetZoneChoice(s, {ZoneMode::kNamed, "Asia/Tokyo"});
         // Index 1 is the time stamp's anchor, so only the time placement changes and the date
         // placement stays absolute.
         SetAnchor(s, 1, {StampAnchor::kBottomRight, 0, 5000, 100});
       },
       {3,
        {},
        {ZoneMode::kNamed, "Asia/Tokyo"},
        kAbsolute,
        {StampAnchor::kBottomRight, 0, 5000, 100},
        6,
        1920,
        1080,
        25000000,
        false,
        1,
        true,
        false,
        kDefaultPattern,
        false,
        false,
        {AccelVendor::kNvidia, false, true}}},
  };
  // Each record starts value-initialised, so a case's make function alone decides its contents.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings record{};
    c.make(record);
    ExpectDescription(JobDescriptionFrom(record), record, c.expected);
  }
}

// A hand-made project with values out of every range: what the job gets is what the sanitizer
// made of them, so no index can reach past a table.
TEST(JobDescriptionTest, ACraftedProjectGivesTheRepairedValues) {
  // Traced through the expected values: language 99 becomes 3, size index 8 becomes 6 (1920 by
  // 1080), bit rate 1<<30 becomes 25000000, speedUp 2 turns speed-up off and disableAudio 7 keeps
  // the sound. hwEncode 5 reads as no encoding, and accelMode 1 gives the any-vendor wish with
  // decoding kept.
  AppSettings crafted{};
  ResetSettings(crafted);
  crafted.language = 99;
  crafted.adjustHours = 24;
  crafted.outputSizeIndex = 8;
  crafted.bitrateTenths = 1 << 30;
  crafted.speedUp = 2;
  crafted.speedUpFactor = 1000;
  crafted.disableAudio = 7;
  crafted.hwDecode = 1;
  crafted.hwEncode = 5;
  crafted.accelMode = 1;
  crafted.dateStamp.formatIndex = 40;
  ASSERT_TRUE(SetAnchor(crafted, 0, {StampAnchor::kTopRight, 100, 200, 300}));
  ASSERT_TRUE(SetZoneChoice(crafted, {ZoneMode::kNamed, "Europe/Oslo"}));
  // Past what SetAnchor and SetZoneChoice accept: written as a file would hold them.
  ExtensionBlock block;
  // The block is copied out of reserved2744 and written back by memcpy, because the setters refuse
  // these values.
  std::memcpy(&block, crafted.reserved2744, sizeof block);
  block.zoneMode = 9;
  block.anchors[0].marginX = -1;
  // Anchor code 12 and both too-large limits reach the loader, which gives back an absolute anchor
  // with the default margin and text height; the 0 stays.
  block.anchors[1] = {12, kMaxMargin + 1, 0, kMaxTextHeight + 1};
  std::memcpy(crafted.reserved2744, &block, sizeof block);

  test::TempDir dir;
  SettingsFileContents contents;
  contents.settings = crafted;
  const std::filesystem::path path = dir.path() / "crafted.zelo";
  // Saving and loading run the record through the loader's repair; loaded.settings is reset first
  // so that nothing else differs.
  ASSERT_TRUE(SaveSettingsFile(path, contents));
  SettingsFileContents loaded;
  ResetSettings(loaded.settings);
  ASSERT_TRUE(LoadSettingsFile(path, loaded));

  ExpectDescription(JobDescriptionFrom(loaded.settings), loaded.settings,
                    {3,
                     {},
                     {},
                     {StampAnchor::kTopRight, kDefaultMargin, 200, 300},
                     {StampAnchor::kAbsolute, kDefaultMargin, 0, kDefaultTextHeight},
                     6,
                     1920,
                     1080,
                     25000000,
                     false,
                     1,
                     true,
                     false,
                     kDefaultPattern,
                     false,
                     false,
                     // The hardware wish is kept as stored where it is in range; this machine's
                     // devices are the back-end table's business.
                     {AccelVendor::kAny, true, false}});
  // The date format index 40 is repaired to 1.
  EXPECT_EQ(JobDescriptionFrom(loaded.settings).date().formatIndex, 1);
}

}  // namespace
}  // namespace quarvix
