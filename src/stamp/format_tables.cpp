/*
 * Holds the built-in format strings, plus the captions and locale names that the stamp lists are
 * indexed by. Defaults returns fresh tables that a caller may edit.
 */
#include "stamp/format_tables.h"

namespace quarvix {

// Entry 0 of each date group and of the time table is the custom format; the rest are the list's
// fixed choices.
FormatTables FormatTables::Defaults() {
  // Custom entries keep a line break as the two characters backslash and n, as files store it.
  return FormatTables{
      .date = {{
          {"%Y-%m-%d\\n%#I:%M:%S%p", "%Y-%m-%d", "%d-%m-%Y", "%m-%d-%Y", "%Y.%m.%d", "%d.%m.%Y",
           "%m.%d.%Y", ""},
          {"%#x\\n%#I:%M:%S%p", "%#x", "%#x %A", "", "", "", "", ""},
          {"%b-%#d-%Y\\n%#I:%M:%S%p", "%b-%#d-%Y", "%#d-%b-%Y", "%b %#d %Y", "%#d %b %Y",
           "%B %#d, %Y", "%a %b %#d, %Y", "%A %B %#d, %Y"},
          {"%#x\\n%#I:%M:%S%p", "%#x", "%#d %B %Y", "%#d %b %Y", "%A %#d %B %Y", "%A %#d %b %Y",
           "%a %#d %B %Y", "%a %#d %b %Y"},
      }},
      .time = {"%#H:%M:%S EST", "%#H:%M:%S", "%#H:%M", "%#I:%M:%S%p", "%#I:%M%p", "%H:%M:%S",
               "%H:%M", "%I:%M:%S%p", "%I:%M%p", "%#H:%M:%S", "%H:%M:%S", "%#H:%M:%S", "%H:%M:%S",
               "%H:%M:%S", "%H:%M:%S"},
  };
}

// Index-aligned with the time table: caption i names time format i.
const std::array<const char*, kTimeFormats> kTimeFormatCaptions = {
    "custom",      "21:50:38",    "21:50",        "9:50:38pm",   "9:50pm",
    "09:50:38",    "09:50",       "09:50:38am",   "09:50am",     "9:50:38:02",
    "09:50:38:02", "9:50:38.200", "09:50:38.200", "00:00:00:00", "00:00:00"};

// One locale name per stamp language index; its 29 entries match kLanguageCount.
const std::array<const char*, 29> kLanguageLocales = {
    "english", "chs",       "english",   "C",          "albanian",  "bulgarian",
    "catalan", "czech",     "danish",    "dutch",      "finnish",   "french",
    "german",  "greek",     "hungarian", "icelandic",  "italian",   "japanese",
    "korean",  "norwegian", "polish",    "portuguese", "romanian",  "russian",
    "slovak",  "spanish",   "swedish",   "turkish",    "indonesian"};

}  // namespace quarvix
