#include "settings/configuration_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/app_folders.h"

namespace quarvix {
namespace {

bool OwnPlainFile(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool LoadFrom(const std::filesystem::path& path, SettingsFileContents& contents,
              const BackEndProbes& probes, std::filesystem::path* loadedFrom) {
  if (!LoadSettingsFile(path, contents, probes)) return false;
  if (loadedFrom) *loadedFrom = path;
  return true;
}

}  // namespace

bool LoadConfigurationFile(SettingsFileContents& contents, const BackEndProbes& probes,
                           std::filesystem::path* loadedFrom) {
  const std::filesystem::path local = LocalAppDataFolder();
  if (!local.empty() && LoadFrom(local / kConfigurationFileName, contents, probes, loadedFrom))
    return true;
  const std::filesystem::path temp = TempFolder() / kConfigurationFileName;
  return OwnPlainFile(temp) && LoadFrom(temp, contents, probes, loadedFrom);
}

}  // namespace quarvix
