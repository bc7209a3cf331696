#include "stamp/stamp_text.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/time_formatter.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"

namespace quarvix {
namespace {

// The fixed time formats always read in English; only the custom one follows the language.
constexpr const char* kFixedTimeLocale = "english";

bool ValidLanguage(int language) {
  return language >= 0 && language < static_cast<int>(kLanguageLocales.size());
}

// A language outside the table reads as "Default".
int EffectiveLanguage(int language) {
  return ValidLanguage(language) ? language : 3;
}

// Custom formats store a line break as the two characters backslash and n; the rasterizer
// breaks lines at carriage returns.
std::string WithLineBreaks(std::string_view format) {
  std::string out;
  out.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '\\' && i + 1 < format.size() && format[i + 1] == 'n') {
      out += '\r';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// ASCII only, so names in other scripts keep their case.
void ToUpperAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void ToLowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Custom formats lower only the designator: the first "AM", or else the first "PM".
void LowerDesignator(const std::string& format, std::string& text) {
  if (format.find("%p") == std::string::npos) return;
  size_t pos = text.find("AM");
  if (pos == std::string::npos) pos = text.find("PM");
  if (pos == std::string::npos) return;
  text[pos] = static_cast<char>(text[pos] - 'A' + 'a');
  text[pos + 1] = 'm';
}

std::string Expand(const std::string& format, const TimeCode& time, const char* locale) {
  std::string text;
  FormatTime(format, ToBrokenDownTime(time), locale, text);
  return text;
}

// Custom formats of both stamps: line breaks, the stamp language, then upper case or the
// lowered designator.
bool ExpandCustom(std::string_view entry, const TimeCode& time, int language, bool uppercase,
                  std::string& text) {
  const std::string format = WithLineBreaks(entry);
  const bool fits = FormatTime(format, ToBrokenDownTime(time),
                               kLanguageLocales[EffectiveLanguage(language)], text);
  if (uppercase) {
    ToUpperAscii(text);
  } else {
    LowerDesignator(format, text);
  }
  return fits;
}

}  // namespace

bool FormatCustomText(std::string_view format, const TimeCode& time, int language, bool uppercase,
                      std::string& text) {
  return ExpandCustom(format, time, language, uppercase, text);
}

std::string FormatDateText(const TimeCode& time, const JobDescription& description,
                           const FormatTables& tables) {
  const int language = EffectiveLanguage(description.language);
  const StampStyle& stamp = description.date();
  const int k = stamp.formatIndex;
  if (k < 0 || k >= kDateFormatsPerGroup) return {};
  const std::string& entry = tables.date[std::min(language, kDateFormatGroups - 1)][k];
  std::string text;
  if (k == 0) {
    ExpandCustom(entry, time, language, stamp.uppercase != 0, text);
    return text;
  }
  text = Expand(entry, time, kLanguageLocales[language]);
  if (stamp.uppercase) ToUpperAscii(text);
  return text;
}

std::string FormatTimeText(const TimeCode& time, uint64_t elapsedMilliseconds,
                           const JobDescription& description, const FormatTables& tables) {
  const StampStyle& stamp = description.time();
  const int k = stamp.formatIndex;
  if (k < 0 || k >= kTimeFormats) return {};
  std::string text;
  if (k == 0) {
    ExpandCustom(tables.time[0], time, description.language, stamp.uppercase != 0, text);
    return text;
  }
  text = Expand(tables.time[k], time, kFixedTimeLocale);
  switch (k) {
    case 9:
    case 10:
    case 13:
      text += ':';
      if (time.frameNumber >= 0 && time.frameNumber < 10) text += '0';
      text += std::to_string(time.frameNumber);
      return text;
    case 11:
    case 12: {
      const std::string ms = std::to_string(elapsedMilliseconds);
      text += '.';
      text.append(ms.size() < 3 ? 3 - ms.size() : 0, '0');
      text += ms;
      return text;
    }
    default:
      break;
  }
  if (stamp.uppercase) {
    ToUpperAscii(text);
  } else if (k == 3 || k == 4 || k == 7 || k == 8) {
    ToLowerAscii(text);
  }
  return text;
}

uint64_t ElapsedMilliseconds(uint32_t averageDuration, int32_t frameNumber, uint32_t timescale) {
  if (timescale == 0 || frameNumber <= 0) return 0;
  // 128 bits, so long clips at fine timescales cannot wrap the product.
  const unsigned __int128 ms = static_cast<unsigned __int128>(averageDuration) *
                               static_cast<uint32_t>(frameNumber) * 1000u / timescale;
  return ms > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ms);
}

}  // namespace quarvix
