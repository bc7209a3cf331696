/*
 * Picks the folders for the program's own files from environment variables, taking only absolute
 * values. It creates the per-user data folder with owner-only access before use and falls back to
 * the temp folder when that folder cannot be had.
 */
#include "platform/app_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace quarvix {
namespace {

std::filesystem::path AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  std::filesystem::path path(value);
  // A relative value counts as unset, so the caller moves on to the next variable.
  return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

std::filesystem::path LocalAppDataFolder() {
  if (auto folder = AbsoluteFromEnvironment("LOCALAPPDATA"); !folder.empty()) return folder;
  if (auto data = AbsoluteFromEnvironment("XDG_DATA_HOME"); !data.empty()) return data / "Quarvix";
  if (auto home = AbsoluteFromEnvironment("HOME"); !home.empty())
    return home / ".local" / "share" / "Quarvix";
  return {};
}

std::filesystem::path TempFolder() {
  if (auto folder = AbsoluteFromEnvironment("TEMP"); !folder.empty()) return folder;
  if (auto folder = AbsoluteFromEnvironment("TMPDIR"); !folder.empty()) return folder;
  return "/tmp";
}

std::filesystem::path AppFilePath(std::string_view name) {
  const std::filesystem::path local = LocalAppDataFolder();
  if (!local.empty()) {
    std::error_code ec;
    // Errors here are ignored: the is_directory check below decides whether the folder can be
    // used.
    std::filesystem::create_directories(local.parent_path(), ec);
    // The folder holds the user's settings and log: private, as other per-user data folders.
    ::mkdir(local.c_str(), 0700);
    // Also true when mkdir failed because the folder already existed; that folder keeps the mode
    // it had.
    if (std::filesystem::is_directory(local, ec)) return local / name;
  }
  return TempFolder() / name;
}

}  // namespace quarvix
