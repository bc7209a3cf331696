/*
 * Checks where LoadConfigurationFile looks, with LOCALAPPDATA and TEMP pointed at two fresh
 * folders. It tries the local folder first and falls back to temp. A file too short to hold the
 * record is passed over, and in temp so are a symbolic link and a file owned by another user. Each
 * file's output folder field names the folder it was placed in, so the loaded text shows which
 * file was read.
 */
#include "settings/configuration_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app_folders.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;

// A configuration file whose output folder (offset 7564) tells where it was loaded from.
void WriteConfiguration(const fs::path& path, std::u16string_view marker, size_t size = 7820) {
  // Always builds the full 7820 bytes but writes only `size` of them, so a 7000-byte file ends
  // before the marker at 7564.
  std::vector<char> bytes(7820, 0);
  std::memcpy(bytes.data(), "Zelo-1.3.0", 10);
  // Stores only the low byte of each UTF-16 unit, which is enough for the ASCII markers used here.
  for (size_t i = 0; i < marker.size(); ++i) bytes[7564 + 2 * i] = static_cast<char>(marker[i]);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

enum class Kind { kNone, kGood, kShort, kLink, kForeign };

class ConfigurationFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "local");
    fs::create_directory(dir / "temp");
    // Points both lookups at the test folders, so no real configuration is found.
    env.Set("LOCALAPPDATA", (dir / "local").string());
    env.Set("TEMP", (dir / "temp").string());
  }

  void Place(Kind kind, const fs::path& folder, std::u16string_view marker) {
    const fs::path path = folder / "Zelo.cfg";
    switch (kind) {
      case Kind::kNone:
        break;
      case Kind::kGood:
        WriteConfiguration(path, marker);
        break;
      case Kind::kShort:
        WriteConfiguration(path, marker, 7000);
        break;
      case Kind::kLink:
        WriteConfiguration(dir / "elsewhere.cfg", marker);
        // A link in the local folder is loaded, while the same link in temp is refused.
        fs::create_symlink(dir / "elsewhere.cfg", path);
        break;
      case Kind::kForeign:
        WriteConfiguration(path, marker);
        // Giving a file away needs root, which the caller checks before placing this kind.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        break;
    }
  }

  test::TempDir dir;
  test::ScopedEnvironment env;
};

TEST_F(ConfigurationFileTest, LocalFolderFirstThenOnlyOwnPlainFileInTemp) {
  const struct {
    Kind local, temp;
    const char* loaded;  // output folder marker, empty when nothing loads
  } cases[] = {
      {Kind::kNone, Kind::kNone, ""},      {Kind::kNone, Kind::kGood, "temp"},
      {Kind::kGood, Kind::kGood, "local"}, {Kind::kShort, Kind::kGood, "temp"},
      {Kind::kLink, Kind::kNone, "local"}, {Kind::kNone, Kind::kLink, ""},
      {Kind::kNone, Kind::kForeign, ""},
  };
  bool foreignSkipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.local) << " " << int(c.temp));
    if (c.temp == Kind::kForeign && ::geteuid() != 0) {
      foreignSkipped = true;  // giving a file away needs root
      continue;
    }
    // The cases share one directory, so each case first removes what the previous one placed.
    for (const char* folder : {"local", "temp"}) fs::remove(dir / folder / "Zelo.cfg");
    fs::remove(dir / "elsewhere.cfg");
    Place(c.local, dir / "local", u"local");
    Place(c.temp, dir / "temp", u"temp");

    SettingsFileContents contents;
    ResetSettings(contents.settings);
    contents.outputFolder = "before";
    // When nothing loads, neither outputFolder nor loadedFrom may change.
    fs::path loadedFrom = "untouched";
    const bool loaded = LoadConfigurationFile(contents, &loadedFrom);
    EXPECT_EQ(loaded, *c.loaded != 0);
    EXPECT_EQ(contents.outputFolder, loaded ? c.loaded : "before");
    EXPECT_EQ(loadedFrom, loaded ? dir / c.loaded / "Zelo.cfg" : fs::path("untouched"));
  }
  if (foreignSkipped)
    GTEST_SKIP() << "not root: a file in temp owned by another user was not tried";
}

TEST_F(ConfigurationFileTest, FileFoundInTempIsWrittenBackToTheLocalFolder) {
  // With the local folder gone, only the copy in temp can load.
  fs::remove(dir / "local");
  WriteConfiguration(dir / "temp" / "Zelo.cfg", u"temp");
  SettingsFileContents contents;
  ResetSettings(contents.settings);
  ASSERT_TRUE(LoadConfigurationFile(contents));

  // The path still names the local folder. Saving there succeeds, and the next load then finds
  // that copy ahead of temp.
  const fs::path path = ConfigurationFilePath();
  EXPECT_EQ(path, dir / "local" / "Zelo.cfg");
  ASSERT_TRUE(SaveSettingsFile(path, contents));
  fs::path loadedFrom;
  ASSERT_TRUE(LoadConfigurationFile(contents, &loadedFrom));
  EXPECT_EQ(loadedFrom, path);
}

}  // namespace
}  // namespace quarvix
