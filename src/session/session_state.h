// What a front end works on between runs: the settings record, the format tables with their
// custom entries, the output folder and the flag that drives the save prompts. Project and
// configuration files hold all but the flag. Both front ends load projects through here, so a
// project means the same in the window and on the command line.
#pragma once

#include <filesystem>
#include <string>

#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "stamp/format_tables.h"

namespace quarvix {

enum class ProjectLoad {
  kLoaded,
  kUnreadable,  // not a project file, or it cannot be read
  kRefused,     // a custom format it shows breaks the rule
};

struct SessionState {
  SessionState();

  AppSettings settings;
  FormatTables formats = FormatTables::Defaults();
  std::string outputFolder;  // UTF-8
  bool projectModified = false;

  SettingsFileContents Contents() const;
  void Apply(const SettingsFileContents& contents);

  // Reads the project at `path` over what the session holds and applies it once it passes the
  // custom-format rule (StampFormatsProblem): a custom format whose text cannot fit would stamp
  // nothing. Otherwise the session stays as it was and `error` says why (lower case, no full
  // stop). quarvix-cli checks the rule itself once its later options are in (they may choose
  // another format), so it passes checkFormats false.
  ProjectLoad LoadProject(const std::filesystem::path& path, std::string& error,
                          bool checkFormats = true);

  // The configuration of the last run (LoadConfigurationFile); false, the session unchanged,
  // when there is none that can be read.
  bool LoadConfiguration();
};

// A date format that the language's list lacks falls back to the list's first entry, as after a
// change of language. True when the index was changed.
bool FitDateFormatToLanguage(AppSettings& settings);

}  // namespace quarvix
