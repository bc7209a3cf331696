/*
 * Maps the session to and from the settings file record. The settings and output folder copy
 * across whole. Of the format tables, only slot 0 of each date group and of the time list, the
 * custom entry, is stored, the time one in kCustomTimeFormatSlot. Apply leaves every other format
 * entry as it was.
 */
#include "app/session_state.h"

namespace quarvix {

SessionState::SessionState() {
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

}  // namespace quarvix
