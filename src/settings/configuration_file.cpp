/*
 * Loads the configuration file from the local app data folder first and falls back to the temp
 * folder. In the temp folder a file counts only when lstat shows a regular file owned by the
 * effective user.
 */
#include "settings/configuration_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/app_folders.h"

namespace quarvix {
namespace {

bool OwnPlainFile(const std::filesystem::path& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link in the temp folder fails S_ISREG and is
  // refused.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool LoadFrom(const std::filesystem::path& path, SettingsFileContents& contents,
              std::filesystem::path* loadedFrom) {
  if (!LoadSettingsFile(path, contents)) return false;
  // loadedFrom is written only when the load succeeds.
  if (loadedFrom) *loadedFrom = path;
  return true;
}

}  // namespace

bool LoadConfigurationFile(SettingsFileContents& contents, std::filesystem::path* loadedFrom) {
  const std::filesystem::path local = LocalAppDataFolder();
  // An empty local folder path skips straight to the temp folder rather than loading a bare file
  // name.
  if (!local.empty() && LoadFrom(local / kConfigurationFileName, contents, loadedFrom)) return true;
  const std::filesystem::path temp = TempFolder() / kConfigurationFileName;
  return OwnPlainFile(temp) && LoadFrom(temp, contents, loadedFrom);
}

}  // namespace quarvix
