/*
 * Tests LoadSettingsFile and SaveSettingsFile against byte images built by hand. An image holds
 * 7820 bytes: a magic text at the start, the record at offset 16, then five format texts and an
 * output folder as UTF-16. A current-version file loads byte for byte and saves back identical. An
 * old-version file is converted field by field, and a refused file leaves the caller's contents as
 * they were. Saves replace the file whole, keep its permissions, follow the user's links and
 * report why they fail. Prior fills contents with recognisable values, so any field that a load
 * writes or leaves shows.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/utf.h"
#include "settings/extension_block.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// File offsets, written out here so that the tests do not share them with the code.
constexpr size_t kFileSize = 7820;
constexpr size_t kRecord = 16;
// Four date formats of 200 bytes (100 units) run from 6564 to 7364. The time format takes 7364 to
// 7564, and the folder's 128 units end exactly at 7820.
constexpr size_t kFormat0 = 6564;
constexpr size_t kTimeFormat = 7364;
constexpr size_t kFolder = 7564;

// A settings file put together field by field.
struct FileImage {
  // The image starts all zero and the magic has no terminator of its own. With a 10-character
  // magic, bytes 10 to 15 stay zero.
  explicit FileImage(std::string_view magic) : bytes(kFileSize, 0) {
    std::memcpy(bytes.data(), magic.data(), magic.size());
  }
  void Put(size_t offset, const void* data, size_t size) {
    std::memcpy(bytes.data() + offset, data, size);
  }
  void Fill(size_t from, size_t to, uint8_t value) {
    std::fill(bytes.begin() + from, bytes.begin() + to, value);
  }
  void PutInt32(size_t offset, int32_t value) {
    // Bytes are produced by shifting, so the image is little-endian whatever the host's byte
    // order.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(uint32_t(value) >> 8 * i);
  }
  // Little-endian units; a terminator follows unless the text fills the field.
  void PutText(size_t offset, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      bytes[offset + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      bytes[offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
  }
  // The record is copied raw, so the file holds the struct exactly as laid out in memory.
  void PutRecord(const AppSettings& s) { Put(kRecord, &s, sizeof s); }
  // The old block keeps its hardware words at 2444/2448, the new record at 2456/2460.
  void PutHardware(bool old, int32_t decode, int32_t encode, int32_t accel) {
    PutInt32(kRecord + (old ? 2444 : 2456), decode);
    PutInt32(kRecord + (old ? 2448 : 2460), encode);
    // The old image puts the vendor word at 2712, which the loader does not take as a vendor; the
    // current record reads it at 2724.
    PutInt32(kRecord + (old ? 2712 : 2724), accel);
  }

  Bytes bytes;
};

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// First offset where the two differ, -1 when equal.
long FirstDifference(const Bytes& a, const Bytes& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  // When one vector is a prefix of the other, the result is the shorter one's length.
  return ia == a.end() && ib == b.end() ? -1 : long(ia - a.begin());
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Field limits are in UTF-16 units, not UTF-8 bytes: an emoji is four bytes but two units.
size_t Units(const std::string& utf8) {
  return Utf8ToUtf16(utf8).size();
}

// What the program holds before a file is read: everything recognisable.
SettingsFileContents Prior() {
  SettingsFileContents c;
  ResetSettings(c.settings);
  c.settings.language = 11;
  c.settings.speedUp = 1;
  c.settings.speedUpFactor = 8;
  c.settings.dateStamp.rotation = 180;
  // Pattern bytes in the reserved areas show which parts a load overwrites, clears or leaves.
  std::memset(c.settings.reserved2064, 0x22, sizeof c.settings.reserved2064);
  std::memset(c.settings.reserved2744, 0x11, sizeof c.settings.reserved2744);
  // 200 units is longer than the old block's 100-unit path, so a leftover tail would show after an
  // old load.
  SetFieldText(c.settings.lastAddedFile, std::string(200, 'z'));
  c.customFormats = {"prior 0", "prior 1", "prior 2", "prior 3", "prior time"};
  c.outputFolder = "/prior/output";
  return c;
}

void ExpectSame(const SettingsFileContents& a, const SettingsFileContents& b) {
  // Compares the whole record byte for byte, reserved areas included.
  EXPECT_EQ(std::memcmp(&a.settings, &b.settings, sizeof a.settings), 0);
  EXPECT_EQ(a.customFormats, b.customFormats);
  EXPECT_EQ(a.outputFolder, b.outputFolder);
}

void PutFormatsAndFolder(FileImage& image) {
  // In the literal, "\\n" is a backslash followed by n, not a line break.
  image.PutText(kFormat0 + 0, u"%Y-%m-%d\\n%#I:%M:%S%p");
  image.PutText(kFormat0 + 200, u"%Y年%#m月%#d日 📷");
  image.PutText(kFormat0 + 400, u"%b-%#d-%Y\\n%#I:%M:%S%p");
  image.PutText(kFormat0 + 600, u"%#x\\n%#I:%M:%S%p");
  image.PutText(kTimeFormat, u"%#H:%M:%S EST");
  image.PutText(kFolder, u"/media/Ferien/Ausgabe – 2024");
}

void ExpectFormatsAndFolder(const SettingsFileContents& c) {
  // The line break stays the two characters backslash and n.
  EXPECT_EQ(c.customFormats[0], R"(%Y-%m-%d\n%#I:%M:%S%p)");
  EXPECT_EQ(c.customFormats[1], "%Y年%#m月%#d日 📷");
  EXPECT_EQ(c.customFormats[2], R"(%b-%#d-%Y\n%#I:%M:%S%p)");
  EXPECT_EQ(c.customFormats[3], R"(%#x\n%#I:%M:%S%p)");
  EXPECT_EQ(c.customFormats[4], "%#H:%M:%S EST");
  EXPECT_EQ(c.outputFolder, "/media/Ferien/Ausgabe – 2024");
}

class SettingsFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(SettingsFileTest, CurrentVersionLoadsAndSavesBackEveryByte) {
  AppSettings record;
  ResetSettings(record);
  record.interfaceIdle = 1;
  record.language = 17;
  record.adjustHours = -9;
  record.bitrateTenths = 1500;
  record.renameOutput = 1;
  SetFieldText(record.renamePattern, "Ferien-@F@f");
  // Units after a terminator belong to no text but are carried all the same.
  for (char16_t& unit : record.projectPath) unit = u'Q';
  SetFieldText(record.projectPath, "/home/me/Ferien 2024.zelo");
  record.hwDecode = 1;
  record.hwEncode = 1;
  record.accelMode = kAccelNvidia;
  record.speedUp = 1;
  record.speedUpFactor = 10;
  record.timeStamp.rotation = 270;
  record.timeStamp.formatIndex = 14;
  SetFieldText(record.dateStamp.customFormat, "%A %#d");
  for (size_t i = 0; i < sizeof record.reserved2744; ++i) record.reserved2744[i] = uint8_t(i * 7);
  std::memset(record.reserved2064, 0x5C, sizeof record.reserved2064);
  record.reserved2732 = 0x12345678;

  FileImage image("Zelo-1.3.0");
  image.PutRecord(record);
  PutFormatsAndFolder(image);
  WriteBytes(dir / "a.zelo", image.bytes);

  SettingsFileContents loaded = Prior();
  // Starts non-empty, so a successful load is seen to clear the error text.
  std::string error = "stale";
  ASSERT_TRUE(LoadSettingsFile(dir / "a.zelo", loaded, &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(std::memcmp(&loaded.settings, &record, sizeof record), 0);
  ExpectFormatsAndFolder(loaded);

  ASSERT_TRUE(SaveSettingsFile(dir / "b.zelo", loaded, &error)) << error;
  EXPECT_EQ(error, "");
  const Bytes saved = ReadBytes(dir / "b.zelo");
  ASSERT_EQ(saved.size(), kFileSize);
  // Same size and no differing byte: reserved areas and the units after terminators are written
  // back as read.
  EXPECT_EQ(FirstDifference(saved, image.bytes), -1);
}

TEST_F(SettingsFileTest, OldVersionIsConvertedFieldByField) {
  // The stamps start from Prior's, so the rotation of 180 stays in the bytes written to the old
  // image.
  StampSettings dateStamp = Prior().settings.dateStamp;
  dateStamp.formatIndex = 2;
  dateStamp.posX = 100;
  dateStamp.fontBrightness = 128;
  SetFieldText(dateStamp.customFormat, "%d.%m.");
  StampSettings timeStamp = Prior().settings.timeStamp;
  timeStamp.posY = 700;
  timeStamp.formatIndex = 5;
  timeStamp.scheduleMode = 3;

  const struct {
    int32_t rotateFlag;
    int32_t rotation;
  } cases[] = {{0, 0}, {1, 90}, {-1, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotateFlag);
    FileImage image("Zelo-1.0.0");
    const size_t old = kRecord;
    // Unused parts of the old block hold junk that must not reach the record.
    image.Fill(old + 2056, old + 2444, 0x7F);
    image.Fill(old + 2452, old + 2712, 0x7F);
    image.Fill(old + 2728, old + 6548, 0x7F);
    const int32_t words[15] = {1, 1, 2, -3, 4, -5, 6, -7, 8, 4, 480, 0x5A5A5A5A, 1, 1, 1};
    // The first 60 bytes of the old block are 15 words that the record holds at the same place
    // (checked at 638).
    for (int i = 0; i < 15; ++i) image.PutInt32(old + 4 * i, words[i]);
    // 100 units with no terminator: the record keeps 99 'r', leaving room for its own terminator.
    image.PutText(old + 60, std::u16string(100, u'r'));
    image.PutInt32(old + 260, 1);
    image.PutText(old + 264, std::u16string(100, u'a'));
    image.PutText(old + 776, u"/old/p.zelo");
    // The old block holds 384 bytes of each stamp. The rotation lies past them: it is 0 or 90
    // after the load, not the 180 in these bytes.
    image.Put(old + 1288, &dateStamp, 384);
    image.Put(old + 1672, &timeStamp, 384);
    image.PutHardware(true, 1, 1, 0);
    image.PutInt32(old + 2716, 1);
    image.PutInt32(old + 2720, 0);
    // The rotation flag turns both stamps: 0 gives 0, and both 1 and -1 give 90.
    image.PutInt32(old + 2724, c.rotateFlag);
    PutFormatsAndFolder(image);
    WriteBytes(dir / "old.zelo", image.bytes);

    SettingsFileContents loaded = Prior();
    ASSERT_TRUE(LoadSettingsFile(dir / "old.zelo", loaded));
    const AppSettings& s = loaded.settings;
    EXPECT_EQ(std::memcmp(&s, words, sizeof words), 0);
    EXPECT_EQ(FieldText(s.renamePattern), std::string(99, 'r'));
    EXPECT_EQ(s.previewZoom, 1);
    // The old block held 100 units of a path; the longer path held before does not show through.
    EXPECT_EQ(FieldText(s.lastAddedFile), std::string(100, 'a'));
    EXPECT_EQ(FieldText(s.projectPath), "/old/p.zelo");
    EXPECT_EQ(std::memcmp(&s.dateStamp, &dateStamp, 384), 0);
    EXPECT_EQ(std::memcmp(&s.timeStamp, &timeStamp, 384), 0);
    EXPECT_EQ(s.dateStamp.rotation, c.rotation);
    EXPECT_EQ(s.timeStamp.rotation, c.rotation);
    EXPECT_EQ(s.hwDecode, 1);
    EXPECT_EQ(s.hwEncode, 1);
    // The old version names no vendor.
    EXPECT_EQ(s.accelMode, kAccelNone);
    EXPECT_EQ(s.disableAudio, 1);
    EXPECT_EQ(s.reserved2732, 0);
    // What the old block does not hold stays as it was.
    EXPECT_EQ(s.speedUp, 1);
    EXPECT_EQ(s.speedUpFactor, 8);
    const AppSettings prior = Prior().settings;
    EXPECT_EQ(std::memcmp(s.reserved2064, prior.reserved2064, sizeof s.reserved2064), 0);
    EXPECT_EQ(std::memcmp(s.reserved2464, prior.reserved2464, sizeof s.reserved2464), 0);
    // The tagged block's place is cleared (the old version has no zone and no anchors); the
    // rest of that area stays.
    const size_t block = sizeof(ExtensionBlock);
    // sizeof(ExtensionBlock) bytes from the start of reserved2744 are zero. The rest of that area
    // keeps Prior's 0x11.
    EXPECT_EQ(std::count(s.reserved2744, s.reserved2744 + block, 0), ptrdiff_t(block));
    EXPECT_EQ(std::memcmp(s.reserved2744 + block, prior.reserved2744 + block,
                          sizeof s.reserved2744 - block),
              0);
    ExpectFormatsAndFolder(loaded);
  }
}

TEST_F(SettingsFileTest, AnOldVersionMeansNoZoneAndAbsolutePositionsWhateverCameBefore) {
  FileImage image("Zelo-1.0.0");
  PutFormatsAndFolder(image);
  WriteBytes(dir / "old.zelo", image.bytes);
  SettingsFileContents loaded = Prior();
  // A zone and an anchor are set before the load, so clearing them has to come from reading the
  // old file.
  ASSERT_TRUE(SetZoneChoice(loaded.settings, DefaultZoneChoice()));
  ASSERT_TRUE(SetAnchor(loaded.settings, 0, {StampAnchor::kTopRight, 100, 100, 400}));
  ASSERT_TRUE(LoadSettingsFile(dir / "old.zelo", loaded));
  EXPECT_FALSE(HasExtensionBlock(loaded.settings));
  EXPECT_EQ(ZoneChoiceOf(loaded.settings).mode, ZoneMode::kNone);
  EXPECT_EQ(AnchorOf(loaded.settings, 0).anchor, StampAnchor::kAbsolute);
}

// The record keeps what the user asked for; the back-end table decides at each run what this
// machine can do, so a project moved between machines keeps its wish.
TEST_F(SettingsFileTest, TheHardwareWishIsKeptAsStoredInBothVersions) {
  const struct {
    int32_t decode, encode, accel;
  } cases[] = {{1, 1, kAccelNvidia}, {0, 1, kAccelQuickSync}, {1, 0, kAccelNone}, {0, 0, 0}};
  for (const bool old : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (old ? "1.0.0" : "1.3.0") << " stored " << c.decode
                                      << c.encode << " accel " << c.accel);
      FileImage image(old ? "Zelo-1.0.0" : "Zelo-1.3.0");
      AppSettings record;
      ResetSettings(record);
      // The old image gets no record, only its hardware words. The current image gets a reset
      // record so that the save below can reproduce it.
      if (!old) image.PutRecord(record);
      image.PutHardware(old, c.decode, c.encode, c.accel);
      WriteBytes(dir / "hw.zelo", image.bytes);

      SettingsFileContents loaded = Prior();
      ASSERT_TRUE(LoadSettingsFile(dir / "hw.zelo", loaded));
      EXPECT_EQ(loaded.settings.hwDecode, c.decode);
      EXPECT_EQ(loaded.settings.hwEncode, c.encode);
      // The old version stores no vendor: what was held before stays.
      EXPECT_EQ(loaded.settings.accelMode, old ? Prior().settings.accelMode : c.accel);
      if (old) continue;
      ASSERT_TRUE(SaveSettingsFile(dir / "again.zelo", loaded));
      // For the current version, saving what was loaded gives back the image unchanged.
      EXPECT_EQ(FirstDifference(ReadBytes(dir / "again.zelo"), image.bytes), -1);
    }
  }
}

TEST_F(SettingsFileTest, StoredSpeedUpFactorZeroReadsAsFive) {
  for (const auto& [stored, read] :
       std::initializer_list<std::pair<int, int>>{{0, 5}, {2, 2}, {10, 10}}) {
    AppSettings record;
    ResetSettings(record);
    record.speedUpFactor = stored;
    FileImage image("Zelo-1.3.0");
    image.PutRecord(record);
    WriteBytes(dir / "f.zelo", image.bytes);
    SettingsFileContents loaded = Prior();
    ASSERT_TRUE(LoadSettingsFile(dir / "f.zelo", loaded));
    EXPECT_EQ(loaded.settings.speedUpFactor, read) << stored;
  }
}

TEST_F(SettingsFileTest, RefusedFileChangesNothing) {
  AppSettings record;
  ResetSettings(record);
  record.language = 0;
  FileImage valid("Zelo-1.3.0");
  valid.PutRecord(record);
  PutFormatsAndFolder(valid);

  Bytes shortFile = valid.bytes;
  // One byte short of 7820 is enough for a refusal.
  shortFile.pop_back();
  Bytes wrongMagic = valid.bytes;
  std::memcpy(wrongMagic.data(), "Zelo-1.2.0", 10);
  Bytes lowerCase = valid.bytes;
  // A lower-case first letter is refused, so the magic is compared case-sensitively.
  lowerCase[0] = 'z';
  fs::create_directory(dir / "folder");
  // The FIFO is a path that exists but is not a regular file.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  const struct {
    const char* name;
    std::optional<Bytes> bytes;  // written under `name` first
  } cases[] = {
      {"", std::nullopt},
      {"missing.zelo", std::nullopt},
      {"folder", std::nullopt},
      {"fifo", std::nullopt},
      {"empty.zelo", Bytes{}},
      {"magic-only.zelo", Bytes(valid.bytes.begin(), valid.bytes.begin() + 16)},
      {"short.zelo", shortFile},
      {"wrong-magic.zelo", wrongMagic},
      {"lower-case.zelo", lowerCase},
  };
  // A reader that blocks on the FIFO ends the test by the alarm instead of hanging it.
  ::alarm(30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty name gives an empty path.
    const fs::path path = *c.name ? dir / c.name : fs::path();
    if (c.bytes) WriteBytes(path, *c.bytes);
    SettingsFileContents contents = Prior();
    std::string error;
    EXPECT_FALSE(LoadSettingsFile(path, contents, &error));
    EXPECT_NE(error, "");
    // Even after a refusal part-way through reading, the contents equal Prior in every byte.
    ExpectSame(contents, Prior());
  }
  ::alarm(0);
}

TEST_F(SettingsFileTest, CraftedFileIsSanitizedAndItsTextsEndInsideTheirFields) {
  for (const char* magic : {"Zelo-1.3.0", "Zelo-1.0.0"}) {
    SCOPED_TRACE(magic);
    FileImage image(magic);
    // Every byte after the magic is 0xFF, so no text has a terminator and every number lies
    // outside its range.
    image.Fill(kRecord, kFileSize, 0xFF);
    WriteBytes(dir / "crafted.zelo", image.bytes);

    SettingsFileContents loaded = Prior();
    ASSERT_TRUE(LoadSettingsFile(dir / "crafted.zelo", loaded));
    AppSettings again = loaded.settings;
    // Sanitizing the loaded record again changes nothing, so the loader already repaired every
    // value.
    EXPECT_EQ(SanitizeSettings(again), 0) << "a value out of range got through";
    const AppSettings& s = loaded.settings;
    EXPECT_EQ(s.language, 3);
    EXPECT_LT(s.dateStamp.formatIndex, DateFormatCount(s.language));
    EXPECT_LT(s.timeStamp.formatIndex, 15);
    EXPECT_EQ(Units(FieldText(s.renamePattern)), 99u);
    // Texts are cut one unit short of their fields. The old block's path keeps 100 units, the
    // current one 255.
    EXPECT_EQ(Units(FieldText(s.projectPath)),
              std::string_view(magic) == "Zelo-1.0.0" ? 100u : 255u);
    EXPECT_EQ(Units(FieldText(s.timeStamp.font.lfFaceName)), 31u);
    // The four date formats and the time format each keep 99 units; the folder keeps 127.
    for (const std::string& format : loaded.customFormats) EXPECT_EQ(Units(format), 99u);
    EXPECT_EQ(Units(loaded.outputFolder), 127u);
  }
}

TEST_F(SettingsFileTest, TextsBesideTheRecordAreStoredOnlyWhenTheyFit) {
  const std::string emoji = "📷";  // two UTF-16 units
  std::string folder127;
  for (int i = 0; i < 63; ++i) folder127 += emoji;
  // 63 emoji are 126 units, and with "/" this fills the 127-unit limit exactly; 64 emoji are 128
  // units, one too many.
  folder127 += "/";
  std::string folder128;
  for (int i = 0; i < 64; ++i) folder128 += emoji;

  const struct {
    std::string folder;
    std::string timeFormat;
    bool folderKept, formatKept;
    const char* note;  // expected in the error text, empty when nothing was left out
  } cases[] = {
      {folder127, std::string(99, 'x'), true, true, ""},
      {"/" + std::string(127, 'o'), "%H", false, true, "the output folder is longer than 127"},
      {folder128, "%H", false, true, "the output folder is longer than 127"},
      {"/out", std::string(100, 'x'), true, false, "the custom time format is longer than 99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    SettingsFileContents contents = Prior();
    contents.outputFolder = c.folder;
    contents.customFormats[4] = c.timeFormat;
    std::string error;
    // A text that does not fit still lets the save succeed; the error names what was left out, and
    // that text reads back empty.
    ASSERT_TRUE(SaveSettingsFile(dir / "p.zelo", contents, &error));
    if (*c.note)
      EXPECT_NE(error.find(c.note), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
    // The file keeps the full 7820 bytes even when a text is left out.
    EXPECT_EQ(fs::file_size(dir / "p.zelo"), kFileSize);

    SettingsFileContents loaded = Prior();
    ASSERT_TRUE(LoadSettingsFile(dir / "p.zelo", loaded));
    EXPECT_EQ(loaded.outputFolder, c.folderKept ? c.folder : "");
    EXPECT_EQ(loaded.customFormats[4], c.formatKept ? c.timeFormat : "");
    // Leaving out the time format does not touch the date formats.
    EXPECT_EQ(loaded.customFormats[0], "prior 0");
  }
}

TEST_F(SettingsFileTest, FailedSaveReportsWhy) {
  WriteBytes(dir / "plain", Bytes{1, 2, 3});
  fs::create_directory(dir / "folder");
  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {
      {fs::path(), "no file name"},
      {dir / "missing" / "p.zelo", std::strerror(ENOENT)},
      {dir / "plain" / "p.zelo", std::strerror(ENOTDIR)},
      {dir / "folder", std::strerror(EISDIR)},
      {dir.path() / "folder" / "", std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(SaveSettingsFile(c.path, Prior(), &error));
    EXPECT_EQ(error, c.reason);
  }
  // No failed save leaves a file or temporary behind, in the test folder or in the subfolder.
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"plain", "folder"}));
  EXPECT_TRUE(Listing(dir / "folder").empty());
}

// A project that is already there, replaced by a save that may fail.
class ExistingProjectTest : public SettingsFileTest {
 protected:
  void SetUp() override {
    project = dir / "p.zelo";
    // 0xA5 in every byte marks the old contents, so any partial write would show.
    original = Bytes(kFileSize, 0xA5);
    WriteBytes(project, original);
  }
  fs::path project;
  Bytes original;
};

TEST_F(ExistingProjectTest, SaveThatFailsWhileWritingKeepsTheOldFileAndRemovesItsTemporary) {
  // The file-size limit makes the write itself fail halfway, even for root.
  struct rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = previous;
  // 1000 bytes is less than the 7820 the save writes, so the write stops part-way.
  limit.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string error;
  const bool saved = SaveSettingsFile(project, Prior(), &error);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(error, std::strerror(EFBIG));
  EXPECT_EQ(ReadBytes(project), original);
  // The old bytes stand and the temporary was removed.
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"p.zelo"});
}

// Root writes anywhere, so as root the save runs as "nobody" in a child process.
TEST_F(ExistingProjectTest, SaveIntoReadOnlyFolderKeepsTheOldFile) {
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const auto refused = [this] {
    std::string error;
    return !SaveSettingsFile(project, Prior(), &error) && error == std::strerror(EACCES);
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused());
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child sets the group before the user, then reports through its exit status. _exit skips
    // the parent's cleanup in the child.
    if (child == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && refused() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(ReadBytes(project), original);
  // Write permission is given back after the check so that the folder can be changed again.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"p.zelo"});
}

TEST_F(ExistingProjectTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  fs::permissions(project, fs::perms::owner_read | fs::perms::owner_write);
  SettingsFileContents contents = Prior();
  ASSERT_TRUE(SaveSettingsFile(project, contents, nullptr));
  // A file made 0600 stays 0600 after being replaced.
  EXPECT_EQ(fs::status(project).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  SettingsFileContents loaded;
  ResetSettings(loaded.settings);
  ASSERT_TRUE(LoadSettingsFile(project, loaded));
  EXPECT_EQ(loaded.customFormats, contents.customFormats);
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"p.zelo"});

  // A new file is readable by all, as other documents are.
  const mode_t oldMask = ::umask(022);
  ASSERT_TRUE(SaveSettingsFile(dir / "new.zelo", contents, nullptr));
  ::umask(oldMask);
  EXPECT_EQ(fs::status(dir / "new.zelo").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(SettingsFileTest, SaveThroughALinkReplacesTheFileItNames) {
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "links");
  const struct {
    const char* name;
    fs::path linkTarget;  // as stored in the link
    fs::path file;        // the file that receives the settings
    bool fileExists;
  } cases[] = {
      {"absolute", dir / "real" / "a.zelo", dir / "real" / "a.zelo", true},
      {"relative", "../real/b.zelo", dir / "real" / "b.zelo", true},
      {"chain", "absolute", dir / "real" / "a.zelo", true},
      {"dangling", "../real/new.zelo", dir / "real" / "new.zelo", false},
  };
  SettingsFileContents contents = Prior();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fileExists && !fs::exists(c.file)) WriteBytes(c.file, Bytes(kFileSize, 0xA5));
    const fs::path link = dir / "links" / c.name;
    fs::create_symlink(c.linkTarget, link);
    contents.outputFolder = std::string("/out/") + c.name;

    std::string error;
    ASSERT_TRUE(SaveSettingsFile(link, contents, &error)) << error;
    // The save writes through the link: the link stays, with its stored target unchanged.
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.linkTarget);
    SettingsFileContents loaded = Prior();
    ASSERT_TRUE(LoadSettingsFile(c.file, loaded));
    EXPECT_EQ(loaded.outputFolder, contents.outputFolder);
  }
  // Only the three target files are in the folder, with no temporary left over.
  EXPECT_EQ(Listing(dir / "real"), (std::set<std::string>{"a.zelo", "b.zelo", "new.zelo"}));
  EXPECT_EQ(Listing(dir / "links"),
            (std::set<std::string>{"absolute", "relative", "chain", "dangling"}));
}

TEST_F(SettingsFileTest, SaveDoesNotFollowAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  const Bytes original(kFileSize, 0xA5);
  WriteBytes(dir / "victim", original);
  fs::create_symlink(dir / "victim", dir / "Zelo.cfg");
  // The link belongs to another user; the save refuses to follow it with this message, and the
  // file it names keeps its bytes.
  ASSERT_EQ(::lchown((dir / "Zelo.cfg").c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(SaveSettingsFile(dir / "Zelo.cfg", Prior(), &error));
  EXPECT_EQ(error, "symbolic link of another user");
  EXPECT_EQ(ReadBytes(dir / "victim"), original);
  EXPECT_TRUE(fs::is_symlink(dir / "Zelo.cfg"));
}

}  // namespace
}  // namespace quarvix
