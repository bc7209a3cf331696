// What the main window edits: the settings record, the format tables with their custom entries,
// the output folder and the flag that drives the save prompts. Project and configuration files
// hold all but the flag.
#pragma once

#include <string>

#include "settings/app_settings.h"
#include "settings/settings_file.h"
#include "stamp/format_tables.h"

namespace quarvix {

struct SessionState {
  SessionState();

  AppSettings settings;
  FormatTables formats = FormatTables::Defaults();
  std::string outputFolder;  // UTF-8
  bool projectModified = false;

  SettingsFileContents Contents() const;
  void Apply(const SettingsFileContents& contents);
};

}  // namespace quarvix
