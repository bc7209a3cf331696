#include "platform/time_formatter.h"

#include <locale.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/fieldpos.h>
#include <unicode/fpositer.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include <array>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/utf.h"

namespace quarvix {
namespace {

struct LocaleEntry {
  const char* runtime;  // the Windows runtime's name
  const char* system;   // glibc locale for wcsftime
  const char* icu;      // ICU locale for the long date
  // Chinese, Japanese and Korean long dates carry no weekday, like their Windows long date.
  bool longStyle;
};

// Entry 0 stands in for every name the table does not know. "C" takes its English long date
// from en_US, so "Default" reads English throughout.
constexpr LocaleEntry kLocales[] = {
    {"C", "C", "en_US", false},
    {"english", "en_US.UTF-8", "en_US", false},
    {"chs", "zh_CN.UTF-8", "zh_CN", true},
    {"albanian", "sq_AL.UTF-8", "sq_AL", false},
    {"bulgarian", "bg_BG.UTF-8", "bg_BG", false},
    {"catalan", "ca_ES.UTF-8", "ca_ES", false},
    {"czech", "cs_CZ.UTF-8", "cs_CZ", false},
    {"danish", "da_DK.UTF-8", "da_DK", false},
    {"dutch", "nl_NL.UTF-8", "nl_NL", false},
    {"finnish", "fi_FI.UTF-8", "fi_FI", false},
    {"french", "fr_FR.UTF-8", "fr_FR", false},
    {"german", "de_DE.UTF-8", "de_DE", false},
    {"greek", "el_GR.UTF-8", "el_GR", false},
    {"hungarian", "hu_HU.UTF-8", "hu_HU", false},
    {"icelandic", "is_IS.UTF-8", "is_IS", false},
    {"italian", "it_IT.UTF-8", "it_IT", false},
    {"japanese", "ja_JP.UTF-8", "ja_JP", true},
    {"korean", "ko_KR.UTF-8", "ko_KR", true},
    {"norwegian", "nb_NO.UTF-8", "nb_NO", false},
    {"polish", "pl_PL.UTF-8", "pl_PL", false},
    {"portuguese", "pt_BR.UTF-8", "pt_BR", false},
    {"romanian", "ro_RO.UTF-8", "ro_RO", false},
    {"russian", "ru_RU.UTF-8", "ru_RU", false},
    {"slovak", "sk_SK.UTF-8", "sk_SK", false},
    {"spanish", "es_ES.UTF-8", "es_ES", false},
    {"swedish", "sv_SE.UTF-8", "sv_SE", false},
    {"turkish", "tr_TR.UTF-8", "tr_TR", false},
    {"indonesian", "id_ID.UTF-8", "id_ID", false},
};
constexpr size_t kLocaleCount = std::size(kLocales);

// Runtime locale names match regardless of ASCII case, as they do on Windows.
bool SameName(const char* a, const char* b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (; *a && *b; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
  }
  return *a == *b;
}

size_t LocaleIndex(const char* runtimeLocale) {
  if (runtimeLocale == nullptr) return 0;
  for (size_t i = 0; i < kLocaleCount; ++i) {
    if (SameName(runtimeLocale, kLocales[i].runtime)) return i;
  }
  return 0;
}

// glibc handles, created on first use and kept for the life of the process; a locale missing on
// this machine formats in "C".
locale_t SystemLocale(size_t index) {
  static std::mutex mutex;
  static std::array<locale_t, kLocaleCount> handles{};
  std::lock_guard lock(mutex);
  if (handles[0] == nullptr) handles[0] = newlocale(LC_ALL_MASK, "C", nullptr);
  if (handles[index] == nullptr) {
    handles[index] = newlocale(LC_ALL_MASK, kLocales[index].system, nullptr);
    if (handles[index] == nullptr) handles[index] = handles[0];
  }
  return handles[index];
}

// Switches the calling thread's locale for one expansion; the process locale stays untouched.
class ThreadLocaleScope {
 public:
  explicit ThreadLocaleScope(locale_t locale) : previous_(uselocale(locale)) {}
  ~ThreadLocaleScope() { uselocale(previous_); }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  locale_t previous_;
};

struct IcuDateFormatter {
  std::unique_ptr<icu::DateFormat> format;
  std::unique_ptr<icu::Calendar> calendar;
  bool tried = false;
};

// ICU formatters are not meant to be shared between threads, so each thread keeps its own.
IcuDateFormatter& ThreadFormatter(size_t index) {
  thread_local std::array<IcuDateFormatter, kLocaleCount> formatters;
  IcuDateFormatter& f = formatters[index];
  if (f.tried) return f;
  f.tried = true;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(kLocales[index].icu);
  locale.setKeywordValue("calendar", "gregorian", status);
  const icu::DateFormat::EStyle style =
      kLocales[index].longStyle ? icu::DateFormat::kLong : icu::DateFormat::kFull;
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(style, locale));
  // UTC, so the calendar fields are formatted as given, whatever the machine's time zone.
  auto calendar =
      std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
  if (format == nullptr || U_FAILURE(status)) return f;
  format->setTimeZone(*icu::TimeZone::getGMT());
  f.format = std::move(format);
  f.calendar = std::move(calendar);
  return f;
}

// Formats the calendar's date; `weekdayStart`/`weekdayLength` locate the weekday name (length
// 0 when the pattern has none).
icu::UnicodeString FormatDate(const icu::DateFormat& format, icu::Calendar& calendar,
                              int32_t& weekdayStart, int32_t& weekdayLength, UErrorCode& status) {
  icu::UnicodeString text;
  icu::FieldPositionIterator fields;
  format.format(calendar, text, &fields, status);
  weekdayStart = 0;
  weekdayLength = 0;
  icu::FieldPosition field;
  while (fields.next(field)) {
    if (field.getField() == UDAT_DAY_OF_WEEK_FIELD ||
        field.getField() == UDAT_STANDALONE_DAY_FIELD) {
      weekdayStart = field.getBeginIndex();
      weekdayLength = field.getEndIndex() - field.getBeginIndex();
    }
  }
  return text;
}

// The locale's long date of the calendar fields in `time`. The weekday name follows
// `tm_wday`, as every other conversion does, even where it disagrees with the date.
std::wstring LongDate(size_t index, const std::tm& time) {
  IcuDateFormatter& f = ThreadFormatter(index);
  const long long year = static_cast<long long>(time.tm_year) + 1900;
  // Fields no date can have give no long date rather than whatever ICU's lenient arithmetic
  // would make of them.
  if (f.format == nullptr || year < -1000000 || year > 1000000 || time.tm_mon < 0 ||
      time.tm_mon > 11 || time.tm_mday < 1 || time.tm_mday > 31) {
    return {};
  }
  icu::Calendar& calendar = *f.calendar;
  calendar.clear();
  calendar.set(static_cast<int32_t>(year), time.tm_mon, time.tm_mday);
  UErrorCode status = U_ZERO_ERROR;
  int32_t weekdayStart = 0;
  int32_t weekdayLength = 0;
  icu::UnicodeString text = FormatDate(*f.format, calendar, weekdayStart, weekdayLength, status);
  const int32_t weekday = calendar.get(UCAL_DAY_OF_WEEK, status) - UCAL_SUNDAY;
  if (U_FAILURE(status)) return {};
  if (weekdayLength > 0 && time.tm_wday >= 0 && time.tm_wday <= 6 && time.tm_wday != weekday) {
    calendar.add(UCAL_DATE, (time.tm_wday - weekday + 7) % 7, status);
    int32_t otherStart = 0;
    int32_t otherLength = 0;
    const icu::UnicodeString other =
        FormatDate(*f.format, calendar, otherStart, otherLength, status);
    if (U_FAILURE(status)) return {};
    text.replace(weekdayStart, weekdayLength, other, otherStart, otherLength);
  }
  std::string utf8;
  text.toUTF8String(utf8);
  return Utf8ToWide(utf8);
}

bool IsFlag(wchar_t c) {
  return c == L'_' || c == L'-' || c == L'0' || c == L'^' || c == L'#';
}

bool IsNumericConversion(wchar_t c) {
  return std::wstring_view(L"dHIjmMSUwWyY").find(c) != std::wstring_view::npos;
}

// Rewrites the Windows dialect into glibc's: '#' becomes '-' on numeric conversions, "%#x" and
// "%#c" become the ICU long date (escaped), and every other '#' is dropped, since glibc's own
// '#' swaps the case of names.
std::wstring TranslateFormat(std::wstring_view format, size_t localeIndex, const std::tm& time) {
  std::wstring out;
  out.reserve(format.size() + 16);
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != L'%') {
      out += format[i++];
      continue;
    }
    size_t j = i + 1;
    bool hash = false;
    std::wstring flags;
    for (; j < format.size() && IsFlag(format[j]); ++j) {
      if (format[j] == L'#') {
        hash = true;
      } else {
        flags += format[j];
      }
    }
    const size_t widthAndModifiers = j;
    while (j < format.size() && format[j] >= L'0' && format[j] <= L'9') ++j;
    while (j < format.size() && (format[j] == L'E' || format[j] == L'O')) ++j;
    if (j == format.size()) {
      // A conversion cut off by the end of the format stays as literal text.
      out += L"%%";
      out.append(format.substr(i + 1));
      break;
    }
    const wchar_t conversion = format[j];
    if (hash && (conversion == L'x' || conversion == L'c')) {
      for (wchar_t c : LongDate(localeIndex, time)) {
        out += c;
        if (c == L'%') out += L'%';
      }
      if (conversion == L'c') out += L" %X";
    } else {
      if (hash && IsNumericConversion(conversion)) flags += L'-';
      out += L'%';
      out += flags;
      out.append(format.substr(widthAndModifiers, j - widthAndModifiers));
      out += conversion;
    }
    i = j + 1;
  }
  return out;
}

}  // namespace

const char* SystemLocaleName(const char* runtimeLocale) {
  if (runtimeLocale == nullptr) return nullptr;
  for (const LocaleEntry& entry : kLocales) {
    if (SameName(runtimeLocale, entry.runtime)) return entry.system;
  }
  return nullptr;
}

bool FormatTime(std::string_view format, const std::tm& time, const char* runtimeLocale,
                std::string& out) {
  out.clear();
  // wcsftime would stop at an embedded NUL, as the record's fields do.
  format = format.substr(0, format.find('\0'));
  const size_t index = LocaleIndex(runtimeLocale);
  const locale_t locale = SystemLocale(index);
  if (locale == nullptr) return false;
  // A trailing marker keeps an empty expansion apart from one that did not fit: wcsftime
  // returns 0 for both.
  constexpr wchar_t kMarker = L'\x01';
  std::wstring pattern = TranslateFormat(Utf8ToWide(format), index, time);
  pattern += kMarker;
  std::array<wchar_t, kMaxFormattedLength + 2> buffer;
  size_t length;
  {
    ThreadLocaleScope scope(locale);
    length = std::wcsftime(buffer.data(), buffer.size(), pattern.c_str(), &time);
  }
  if (length == 0 || buffer[length - 1] != kMarker) return false;
  out = WideToUtf8(std::wstring_view(buffer.data(), length - 1));
  return true;
}

}  // namespace quarvix
