/*
 * Moves a session between its own fields and SettingsFileContents. Contents packs the settings,
 * entry 0 of each date-format group and of the time table, and the output folder, and Apply
 * unpacks them the same way. Both loaders start from the current session's contents before reading
 * a file. LoadProject applies the file to a copy and commits the copy only after the optional
 * format check passes.
 */
#include "session/session_state.h"

#include "settings/configuration_file.h"
#include "settings/job_description.h"
#include "stamp/custom_format_check.h"

namespace quarvix {

SessionState::SessionState() {
  // settings has no member initializer, so ResetSettings gives it its defaults here; formats
  // already holds FormatTables::Defaults().
  ResetSettings(settings);
}

SettingsFileContents SessionState::Contents() const {
  SettingsFileContents contents;
  contents.settings = settings;
  for (int group = 0; group < kDateFormatGroups; ++group)
    contents.customFormats[group] = formats.date[group][0];
  contents.customFormats[kCustomTimeFormatSlot] = formats.time[0];
  contents.outputFolder = outputFolder;
  return contents;
}

void SessionState::Apply(const SettingsFileContents& contents) {
  settings = contents.settings;
  for (int group = 0; group < kDateFormatGroups; ++group)
    formats.date[group][0] = contents.customFormats[group];
  formats.time[0] = contents.customFormats[kCustomTimeFormatSlot];
  outputFolder = contents.outputFolder;
}

ProjectLoad SessionState::LoadProject(const std::filesystem::path& path, std::string& error,
                                      bool checkFormats) {
  SettingsFileContents contents = Contents();
  if (!LoadSettingsFile(path, contents, &error)) return ProjectLoad::kUnreadable;
  // The file is applied to a copy, so a refused project leaves every field of *this as it was,
  // projectModified included.
  SessionState next = *this;
  next.Apply(contents);
  // With checkFormats false, problem is empty and the project is always committed.
  if (std::string problem =
          checkFormats ? StampFormatsProblem(JobDescriptionFrom(next.settings), next.formats) : "";
      !problem.empty()) {
    error = std::move(problem);
    return ProjectLoad::kRefused;
  }
  *this = std::move(next);
  return ProjectLoad::kLoaded;
}

bool SessionState::LoadConfiguration() {
  SettingsFileContents contents = Contents();
  if (!LoadConfigurationFile(contents)) return false;
  Apply(contents);
  return true;
}

bool FitDateFormatToLanguage(AppSettings& settings) {
  // The fallback is index 1. For example, language 1 lists 3 date formats, so a stored index of 5
  // becomes 1 and the call returns true; index 2 is kept and the call returns false.
  if (settings.dateStamp.formatIndex < DateFormatCount(settings.language)) return false;
  settings.dateStamp.formatIndex = 1;
  return true;
}

}  // namespace quarvix
