// The date and time format tables and the language locale table. Entry 0 of each date group and
// of the time table is the user's custom format; the others are fixed.
#pragma once

#include <array>
#include <string>

namespace quarvix {

inline constexpr int kDateFormatGroups = 4;
inline constexpr int kDateFormatsPerGroup = 8;
inline constexpr int kTimeFormats = 15;

struct FormatTables {
  // [min(language, 3)][formatIndex], UTF-8 wcsftime syntax with the Windows '#' flag.
  std::array<std::array<std::string, kDateFormatsPerGroup>, kDateFormatGroups> date;
  std::array<std::string, kTimeFormats> time;

  static FormatTables Defaults();
};

// Captions of the time format list.
extern const std::array<const char*, kTimeFormats> kTimeFormatCaptions;
// Runtime locale names by language index ("english", "chs", "C", ...).
extern const std::array<const char*, 29> kLanguageLocales;

}  // namespace quarvix
