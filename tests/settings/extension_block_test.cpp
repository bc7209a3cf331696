/*
 * Checks the zone-and-anchor block kept inside the settings record's reserved2744 bytes. A record
 * without a readable block means no zone and default placements. A valid block survives a save and
 * load, a crafted block is repaired field by field on load, the setters refuse what the block
 * cannot hold, and MoveAnchoredStamp turns arrow moves into margins. Files are written and read
 * byte for byte against the offsets restated below.
 */
#include "settings/extension_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using Bytes = std::vector<uint8_t>;

// The block's place in a project file and its fields, written out here so that the tests do
// not share them with the code.
constexpr size_t kBlock = 16 + 2744;
// The block starts with an 8-byte tag and has the version at 8 (the memcpy into reserved2744 + 8
// below relies on this), the mode at 12, and the zone text at 16 as 64 UTF-16 units (128 bytes,
// ending at 144). Two 16-byte placements of anchor, marginX, marginY and height follow: 144 + 32 =
// 176.
constexpr size_t kVersion = kBlock + 8;
constexpr size_t kMode = kBlock + 12;
constexpr size_t kZone = kBlock + 16;
constexpr size_t kZoneUnits = 64;
constexpr size_t kAnchors = kBlock + 144;
constexpr size_t kBlockEnd = kBlock + 176;

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the value little-endian, lowest byte first.
void PutInt32(Bytes& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(value) >> 8 * i);
}

// Writes UTF-16 little-endian with no terminator, so bytes past the text keep whatever the file
// held there.
void PutText(Bytes& bytes, size_t at, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[at + 2 * i] = uint8_t(text[i] & 0xFF);
    bytes[at + 2 * i + 1] = uint8_t(text[i] >> 8);
  }
}

// Loads start from the defaults, so fields the file does not set still have known values.
SettingsFileContents Fresh() {
  SettingsFileContents contents;
  ResetSettings(contents.settings);
  return contents;
}

void ExpectPlacement(const AnchorPlacement& got, const AnchorPlacement& want) {
  EXPECT_EQ(got.anchor, want.anchor);
  EXPECT_EQ(got.marginX, want.marginX);
  EXPECT_EQ(got.marginY, want.marginY);
  EXPECT_EQ(got.height, want.height);
}

class ExtensionBlockTest : public ::testing::Test {
 protected:
  // Saves `contents`, then loads the file into a fresh record.
  SettingsFileContents RoundTrip(const SettingsFileContents& contents, Bytes* saved = nullptr) {
    // The counter gives every file its own name, so no load can read an earlier case's file.
    const auto path = dir / ("p" + std::to_string(files++) + ".zelo");
    std::string error;
    EXPECT_TRUE(SaveSettingsFile(path, contents, &error)) << error;
    if (saved) *saved = ReadBytes(path);
    SettingsFileContents loaded = Fresh();
    EXPECT_TRUE(LoadSettingsFile(path, loaded, &error)) << error;
    return loaded;
  }

  // Loads a file made from `bytes`.
  SettingsFileContents Load(const Bytes& bytes) {
    const auto path = dir / ("c" + std::to_string(files++) + ".zelo");
    WriteBytes(path, bytes);
    SettingsFileContents loaded = Fresh();
    std::string error;
    EXPECT_TRUE(LoadSettingsFile(path, loaded, &error)) << error;
    return loaded;
  }

  test::TempDir dir;
  int files = 0;
};

TEST_F(ExtensionBlockTest, ARecordWithoutTheBlockReadsAsNoZoneAndAbsolutePositions) {
  // A new record, one from before the block, and reserved bytes a foreign program filled.
  AppSettings fresh;
  ResetSettings(fresh);
  AppSettings foreign = fresh;
  // 0x11 in every reserved byte does not form the tag, so there is no block.
  std::memset(foreign.reserved2744, 0x11, sizeof foreign.reserved2744);
  AppSettings newer = fresh;
  ASSERT_TRUE(SetZoneChoice(newer, {ZoneMode::kNamed, "Europe/Berlin"}));
  ASSERT_TRUE(SetAnchor(newer, 0, {StampAnchor::kBottomRight, 100, 200, 700}));
  const uint32_t version2 = 2;
  // A well-formed block whose version is 2 does not count as this program's block.
  std::memcpy(newer.reserved2744 + 8, &version2, 4);  // a later version of the block
  for (AppSettings* s : {&fresh, &foreign, &newer}) {
    EXPECT_FALSE(HasExtensionBlock(*s));
    EXPECT_EQ(ZoneChoiceOf(*s).mode, ZoneMode::kNone);
    for (int stamp : {0, 1}) ExpectPlacement(AnchorOf(*s, stamp), AnchorPlacement{});
    // Sanitizing leaves a block it cannot read as it was, for whoever wrote it.
    const AppSettings before = *s;
    EXPECT_EQ(SanitizeSettings(*s), 0);
    // Sanitizing changes nothing and leaves every byte as it was.
    EXPECT_EQ(std::memcmp(&before, s, sizeof before), 0);
  }
}

TEST_F(ExtensionBlockTest, ChoicesAndAnchorsRoundTripThroughAProjectFile) {
  const struct {
    ZoneChoice zone;
    AnchorPlacement date, time;
  } cases[] = {
      {{ZoneMode::kNamed, "Europe/Berlin"},
       {StampAnchor::kTopLeft, 300, 300, 500},
       {StampAnchor::kBottomRight, 0, 5000, 100}},
      {{ZoneMode::kFromFile, "America/Argentina/ComodRivadavia"},
       {StampAnchor::kTopRight, 125, 50, 5000},
       {StampAnchor::kAbsolute, 300, 300, 500}},
      {{ZoneMode::kFromFile, ""}, {}, {StampAnchor::kBottomLeft, 1, 2, 333}},
      {{ZoneMode::kComputer, ""}, {}, {}},
      {{ZoneMode::kNone, ""}, {StampAnchor::kBottomLeft, 300, 300, 500}, {}},
      {{ZoneMode::kAutomatic, ""}, {StampAnchor::kTopLeft, 300, 300, 500}, {}},
      {{ZoneMode::kAutomatic, "Asia/Kathmandu"}, {}, {}},
  };
  SettingsFileContents plain = Fresh();
  Bytes withoutBlock;
  // The same record saved without the block is the baseline for the byte comparison.
  RoundTrip(plain, &withoutBlock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone.zone);
    SettingsFileContents contents = plain;
    ASSERT_TRUE(SetZoneChoice(contents.settings, c.zone));
    ASSERT_TRUE(SetAnchor(contents.settings, 0, c.date));
    ASSERT_TRUE(SetAnchor(contents.settings, 1, c.time));
    Bytes saved;
    const SettingsFileContents loaded = RoundTrip(contents, &saved);
    EXPECT_EQ(ZoneChoiceOf(loaded.settings).mode, c.zone.mode);
    EXPECT_EQ(ZoneChoiceOf(loaded.settings).zone, c.zone.zone);
    ExpectPlacement(AnchorOf(loaded.settings, 0), c.date);
    ExpectPlacement(AnchorOf(loaded.settings, 1), c.time);
    // Everything a reader that ignores the block reads is what it was without it.
    ASSERT_EQ(saved.size(), withoutBlock.size());
    for (size_t i = 0; i < saved.size(); ++i) {
      if (i < kBlock || i >= kBlockEnd) {
        ASSERT_EQ(saved[i], withoutBlock[i]) << "byte " << i;
      }
    }
    // A saved block begins with its tag.
    EXPECT_EQ(std::string(saved.begin() + kBlock, saved.begin() + kBlock + 8), "ZoneAnch");
  }
}

TEST_F(ExtensionBlockTest, ACraftedBlockIsSanitized) {
  Bytes good;
  SettingsFileContents contents = Fresh();
  ASSERT_TRUE(SetZoneChoice(contents.settings, {ZoneMode::kFromFile, "Asia/Tokyo"}));
  ASSERT_TRUE(SetAnchor(contents.settings, 0, {StampAnchor::kTopRight, 400, 600, 800}));
  ASSERT_TRUE(SetAnchor(contents.settings, 1, {StampAnchor::kBottomLeft, 100, 100, 200}));
  // A valid file whose single fields each crafted case then breaks.
  RoundTrip(contents, &good);

  const AnchorPlacement defaults;
  const AnchorPlacement date{StampAnchor::kTopRight, 400, 600, 800};
  // 64 letters fill the zone field completely, leaving no room for a terminator.
  const std::u16string unterminated(kZoneUnits, u'A');
  const struct {
    const char* what;
    std::function<void(Bytes&)> craft;
    ZoneChoice zone;
    AnchorPlacement date;
  } cases[] = {
      {"unknown mode", [](Bytes& b) { PutInt32(b, kMode, 7); }, {}, date},
      {"negative mode", [](Bytes& b) { PutInt32(b, kMode, -1); }, {}, date},
      {"named zone unknown to the tz database",
       [](Bytes& b) {
         // With this mode and an unknown name, the expected result drops the whole zone choice
         // while the anchors survive.
         PutInt32(b, kMode, 1);
         PutText(b, kZone, u"Mars/Olympus_Mons");
       },
       {},
       date},
      {"named zone that is a path",
       [](Bytes& b) {
         PutInt32(b, kMode, 1);
         PutText(b, kZone, u"../../etc/passwd");
       },
       {},
       date},
      {"named zone without a name",
       [](Bytes& b) {
         PutInt32(b, kMode, 1);
         PutText(b, kZone, std::u16string(kZoneUnits, u'\0'));
       },
       {},
       date},
      {"fallback unknown",
       [](Bytes& b) { PutText(b, kZone, u"Nowhere/Town"); },
       {ZoneMode::kFromFile, ""},
       date},
      {"automatic with a fallback unknown",
       [](Bytes& b) {
         // Here the expected result keeps the mode and drops only the unknown name.
         PutInt32(b, kMode, 4);
         PutText(b, kZone, u"Nowhere/Town");
       },
       {ZoneMode::kAutomatic, ""},
       date},
      {"zone without its terminator",
       [&](Bytes& b) { PutText(b, kZone, unterminated); },
       {ZoneMode::kFromFile, ""},
       date},
      {"anchor out of range",
       [](Bytes& b) { PutInt32(b, kAnchors, 5); },
       {ZoneMode::kFromFile, "Asia/Tokyo"},
       {StampAnchor::kAbsolute, 400, 600, 800}},
      {"margins and height out of range",
       [](Bytes& b) {
         // Each out-of-range value falls back to its own default, while the anchor and the other
         // fields stay.
         PutInt32(b, kAnchors + 4, -1);
         PutInt32(b, kAnchors + 8, 5001);
         PutInt32(b, kAnchors + 12, 99);
       },
       {ZoneMode::kFromFile, "Asia/Tokyo"},
       {StampAnchor::kTopRight, defaults.marginX, defaults.marginY, defaults.height}},
      {"height too large",
       [](Bytes& b) { PutInt32(b, kAnchors + 12, 0x7FFFFFFF); },
       {ZoneMode::kFromFile, "Asia/Tokyo"},
       {StampAnchor::kTopRight, 400, 600, defaults.height}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    c.craft(bytes);
    // The repair happens inside LoadSettingsFile; no separate sanitize step is needed.
    const AppSettings& s = Load(bytes).settings;
    EXPECT_TRUE(HasExtensionBlock(s));
    EXPECT_EQ(ZoneChoiceOf(s).mode, c.zone.mode);
    EXPECT_EQ(ZoneChoiceOf(s).zone, c.zone.zone);
    ExpectPlacement(AnchorOf(s, 0), c.date);
    // No case touches the second stamp, so its placement must come through unchanged.
    ExpectPlacement(AnchorOf(s, 1), {StampAnchor::kBottomLeft, 100, 100, 200});
    // What the load repaired stays repaired.
    AppSettings again = s;
    // A record that has just been loaded leaves SanitizeSettings nothing to repair.
    EXPECT_EQ(SanitizeSettings(again), 0);
  }
  // An unknown version is no block of this program's: it reads as none and is kept.
  Bytes later = good;
  PutInt32(later, kVersion, 2);
  const AppSettings& s = Load(later).settings;
  EXPECT_EQ(ZoneChoiceOf(s).mode, ZoneMode::kNone);
  // The unreadable block is kept byte for byte for whatever program wrote it.
  EXPECT_EQ(std::memcmp(s.reserved2744, later.data() + kBlock, kBlockEnd - kBlock), 0);
}

TEST_F(ExtensionBlockTest, SettersRefuseWhatTheBlockCannotHold) {
  AppSettings s;
  ResetSettings(s);
  const AppSettings before = s;
  // Refused: a named zone without a name, names that are not zones, an unknown mode, a height
  // below 100, a margin above 5000, a negative anchor, and a stamp index past 1.
  EXPECT_FALSE(SetZoneChoice(s, {ZoneMode::kNamed, ""}));
  EXPECT_FALSE(SetZoneChoice(s, {ZoneMode::kNamed, "Berlin"}));
  EXPECT_FALSE(SetZoneChoice(s, {ZoneMode::kFromFile, "Europe/Berlin/Mitte"}));
  EXPECT_FALSE(SetZoneChoice(s, {static_cast<ZoneMode>(9), ""}));
  EXPECT_FALSE(SetAnchor(s, 0, {StampAnchor::kTopLeft, 300, 300, 99}));
  EXPECT_FALSE(SetAnchor(s, 1, {StampAnchor::kTopLeft, 5001, 300, 500}));
  EXPECT_FALSE(SetAnchor(s, 1, {static_cast<StampAnchor>(-1), 300, 300, 500}));
  EXPECT_FALSE(SetAnchor(s, 2, {}));
  // Every refused call must leave the record byte-identical to before.
  EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
  // The zone of "this computer" and the absent fallback need no name; a stale one is dropped.
  ASSERT_TRUE(SetZoneChoice(s, {ZoneMode::kNamed, "Asia/Kolkata"}));
  // Switching to the computer's zone drops both the stale name and the one passed in.
  ASSERT_TRUE(SetZoneChoice(s, {ZoneMode::kComputer, "ignored"}));
  EXPECT_EQ(ZoneChoiceOf(s).zone, "");
}

TEST(MoveAnchoredStamp, ArrowsTakeMarginFromTheEdgesTheStampApproaches) {
  const struct {
    StampAnchor anchor;
    int32_t right, down;
    int32_t marginX, marginY;
  } cases[] = {
      {StampAnchor::kTopLeft, 10, 20, 310, 320},
      {StampAnchor::kTopRight, 10, 20, 290, 320},
      {StampAnchor::kBottomLeft, 10, 20, 310, 280},
      {StampAnchor::kBottomRight, 10, 20, 290, 280},
      {StampAnchor::kBottomRight, -10, -20, 310, 320},
      {StampAnchor::kTopLeft, -1000, 0, 0, 300},  // not past the edge
      {StampAnchor::kTopLeft, 0, 1 << 30, 300, kMaxMargin},
  };
  // Moving toward an edge the stamp is anchored to shrinks that margin, and moving away grows it.
  // Margins stop at 0 and at kMaxMargin, so 300 - 1000 gives 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.anchor) << " " << c.right << "," << c.down);
    const AnchorPlacement moved = MoveAnchoredStamp({c.anchor, 300, 300, 500}, c.right, c.down);
    ExpectPlacement(moved, {c.anchor, c.marginX, c.marginY, 500});
  }
  // A default placement does not move.
  ExpectPlacement(MoveAnchoredStamp({}, 10, 10), AnchorPlacement{});
}

}  // namespace
}  // namespace quarvix
