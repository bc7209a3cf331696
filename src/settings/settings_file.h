// Project and configuration files: the settings record, the custom stamp formats and the
// output folder in one 7820-byte file. "Zelo-1.3.0" is written; "Zelo-1.0.0" is still read.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "settings/app_settings.h"

namespace quarvix {

inline constexpr size_t kSettingsFileSize = 7820;
// The custom formats stored beside the record: date groups 0..3, then the time format.
inline constexpr int kCustomFormatCount = 5;
inline constexpr int kCustomTimeFormatSlot = 4;
// UTF-16 units that fit the output folder's field beside the record, terminator not counted
// (kMaxCustomFormatUnits for the custom formats' fields).
inline constexpr size_t kMaxOutputFolderUnits = 127;

struct SettingsFileContents {
  AppSettings settings;
  // UTF-8, as the format tables hold them; a line break is the two characters backslash and n.
  std::array<std::string, kCustomFormatCount> customFormats;
  std::string outputFolder;  // UTF-8
};

// Reads a file of either version into `contents`. The hardware wish (hwDecode, hwEncode,
// accelMode) is kept as stored: the back-end table meets it at each run, as far as this machine
// can. A file of the old version sets only what it holds; the rest of `contents` stays. Returns
// false, with the reason in `error` and `contents` untouched, when the path is empty, the file
// cannot be read, is shorter than kSettingsFileSize or has an unknown magic.
bool LoadSettingsFile(const std::filesystem::path& path, SettingsFileContents& contents,
                      std::string* error = nullptr);

// Writes version "Zelo-1.3.0", replacing any previous file atomically (see WriteFileAtomically).
// Returns false with the reason in `error` when nothing was written; a previous file then stays
// as it was. A custom format or output folder too long for its field is stored empty (the front
// ends keep them within their fields, so this only guards against a caller's slip): the save
// still succeeds and `error` names what was left out; otherwise `error` is cleared.
bool SaveSettingsFile(const std::filesystem::path& path, const SettingsFileContents& contents,
                      std::string* error = nullptr);

}  // namespace quarvix
