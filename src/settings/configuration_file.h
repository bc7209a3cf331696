// The configuration file: the settings of the last run, read at start and written at close.
#pragma once

#include <filesystem>

#include "settings/settings_file.h"

namespace quarvix {

// Loads Zelo.cfg from the local app data folder or, when that fails, from the temp folder.
// The temp folder is shared with other users, so only a plain file of the current user counts
// there. `loadedFrom` gets the file that loaded. The file is always written back to
// ConfigurationFilePath() (platform/app_folders.h), so a file found in the temp folder moves
// into the local app data folder at the next close.
bool LoadConfigurationFile(SettingsFileContents& contents,
                           std::filesystem::path* loadedFrom = nullptr);

}  // namespace quarvix
