/*
 * Tests how the app picks its local data folder and temp folder from LOCALAPPDATA, XDG_DATA_HOME,
 * HOME, TEMP and TMPDIR. It also tests where the configuration and log files go. The data folder
 * is created when a path is first asked for. If it cannot be created, or no variable yields one,
 * the files go to the temp folder.
 */
#include "platform/app_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;
using Value = std::optional<std::string>;
// kUnset removes the variable, while "" sets it to an empty value. The cases treat an empty value
// like a relative one and skip it.
constexpr std::nullopt_t kUnset = std::nullopt;

// The folders are tried in this order: LOCALAPPDATA as it is, XDG_DATA_HOME/Quarvix, then
// HOME/.local/share/Quarvix. If none is usable the result is an empty path.
TEST(AppFolders, LocalAppDataFolderFromTheEnvironment) {
  const struct {
    Value localAppData, xdgDataHome, home;
    fs::path folder;
  } cases[] = {
      {"/l", "/x", "/h", "/l"},
      {kUnset, "/x", "/h", "/x/Quarvix"},
      {kUnset, kUnset, "/h", "/h/.local/share/Quarvix"},
      {"", "/x", "/h", "/x/Quarvix"},
      {"relative", "also/relative", "/h", "/h/.local/share/Quarvix"},
      {kUnset, kUnset, kUnset, fs::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each case gets its own ScopedEnvironment.
    test::ScopedEnvironment env;
    env.Set("LOCALAPPDATA", c.localAppData);
    env.Set("XDG_DATA_HOME", c.xdgDataHome);
    env.Set("HOME", c.home);
    EXPECT_EQ(LocalAppDataFolder(), c.folder);
  }
}

// The order is TEMP, then TMPDIR, then /tmp when neither holds an absolute path.
TEST(AppFolders, TempFolderFromTheEnvironment) {
  const struct {
    Value temp, tmpdir;
    fs::path folder;
  } cases[] = {
      {"/t", "/d", "/t"},
      {kUnset, "/d", "/d"},
      {kUnset, kUnset, "/tmp"},
      {"", "relative", "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    test::ScopedEnvironment env;
    env.Set("TEMP", c.temp);
    env.Set("TMPDIR", c.tmpdir);
    EXPECT_EQ(TempFolder(), c.folder);
  }
}

TEST(AppFolders, FilesGoToTheLocalFolderCreatedOnDemandElseToTemp) {
  test::TempDir dir;
  test::ScopedEnvironment env;
  env.Set("TEMP", (dir / "temp").string());
  env.Set("XDG_DATA_HOME", (dir / "data").string());
  env.Set("LOCALAPPDATA", kUnset);

  EXPECT_EQ(ConfigurationFilePath(), dir / "data" / "Quarvix" / "Zelo.cfg");
  // Asking for the path creates the folder with owner-only permissions, compared after masking
  // with perms::all.
  EXPECT_EQ(fs::status(dir / "data" / "Quarvix").permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(LogFilePath(), dir / "data" / "Quarvix" / "Zelo.log");

  // A folder that cannot be created: its parent is a file.
  std::ofstream(dir / "file") << "x";
  // This folder's parent is a regular file, so it cannot be created and the log goes to TEMP.
  env.Set("LOCALAPPDATA", (dir / "file" / "Quarvix").string());
  EXPECT_EQ(LogFilePath(), dir / "temp" / "Zelo.log");

  env.Set("LOCALAPPDATA", kUnset);
  env.Set("XDG_DATA_HOME", kUnset);
  env.Set("HOME", kUnset);
  // With no data-folder variable left, the configuration file falls back to TEMP as well.
  EXPECT_EQ(ConfigurationFilePath(), dir / "temp" / "Zelo.cfg");
}

}  // namespace
}  // namespace quarvix
