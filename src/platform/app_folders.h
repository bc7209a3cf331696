// The folders the program keeps its own files in: the configuration file and the log file.
#pragma once

#include <filesystem>
#include <string_view>

namespace quarvix {

inline constexpr char kConfigurationFileName[] = "Zelo.cfg";
inline constexpr char kLogFileName[] = "Zelo.log";

// $LOCALAPPDATA, else $XDG_DATA_HOME/Quarvix, else $HOME/.local/share/Quarvix; empty when none
// is set. Only absolute values count: a relative one would move with the working folder. The
// folder is not created here.
std::filesystem::path LocalAppDataFolder();
// $TEMP, else $TMPDIR, else /tmp (absolute values only, as above).
std::filesystem::path TempFolder();
// `name` in the local app data folder, which is created (mode 0700) when missing; in the temp
// folder when the local one cannot be named or created.
std::filesystem::path AppFilePath(std::string_view name);

inline std::filesystem::path ConfigurationFilePath() {
  return AppFilePath(kConfigurationFileName);
}
inline std::filesystem::path LogFilePath() {
  return AppFilePath(kLogFileName);
}

}  // namespace quarvix
