/*
 * Checks FormatTime, which expands a strftime-style format for a std::tm in a named language into
 * an out string and returns whether the text fit. The cases cover the '#' flag: it drops leading
 * zeros from numbers, and in %#x and %#c it gives the long date. They also cover language names
 * and their system locales, English for unknown or null names, and the 99-character limit. Last
 * come independence from the machine time zone and from the process locale.
 */
#include "platform/time_formatter.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "stamp/format_tables.h"

namespace quarvix {
namespace {

// Only the given fields are set, so tm_yday stays 0. The weekday is passed in rather than
// computed, so a test can hand over one the date disagrees with.
std::tm Tm(int year, int month, int day, int hour, int minute, int second, int weekday) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = weekday;
  return t;
}

// Seeds the out string with "stale", so a result that only looks empty or unchanged still shows. A
// false return fails the test.
std::string Format(std::string_view format, const std::tm& time, const char* locale) {
  std::string out = "stale";
  EXPECT_TRUE(FormatTime(format, time, locale, out)) << format << " / " << locale;
  return out;
}

const std::tm kChristmas = Tm(2020, 12, 25, 21, 5, 9, 5);  // a Friday

TEST(TimeFormatter, WindowsHashFlag) {
  const std::tm t = Tm(2009, 3, 4, 5, 6, 7, 3);  // a Wednesday
  struct Case {
    const char* format;
    const char* expected;
  };
  // %j reads tm_yday, which Tm leaves at 0, so it prints day 1 (001) rather than day 63 of 2009.
  const Case cases[] = {
      {"%#d|%#H|%#I|%#m|%#M|%#S|%#y|%#Y|%#w|%#j", "4|5|5|3|6|7|9|2009|3|1"},
      {"%d|%H|%I|%m|%M|%S|%y|%j", "04|05|05|03|06|07|09|001"},
      // glibc's own '#' would swap the case of names.
      {"%#A %#a %#B %#b %#p %#%", "Wednesday Wed March Mar AM %"},
      {"%#x", "Wednesday, March 4, 2009"},
      {"%#c", "Wednesday, March 4, 2009 05:06:07 AM"},
      {"%%#d %%", "%#d %"},
      {"100%", "100%"},
      {"%#", "%#"},
      {"line\rbreak", "line\rbreak"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, t, "english"), c.expected) << c.format;
}

// Language names ignore case ("GERMAN"); an unknown name, and a null one below, fall back to
// English.
TEST(TimeFormatter, LanguagesGiveTheirOwnNames) {
  struct Case {
    const char* locale;
    const char* names;  // "%A %#d %B %Y"
    const char* longDate;
  };
  const Case cases[] = {
      {"german", "Freitag 25 Dezember 2020", "Freitag, 25. Dezember 2020"},
      {"french", "vendredi 25 décembre 2020", "vendredi 25 décembre 2020"},
      {"russian", "Пятница 25 декабря 2020", "пятница, 25 декабря 2020\u202fг."},
      {"greek", "Παρασκευή 25 Δεκεμβρίου 2020", "Παρασκευή 25 Δεκεμβρίου 2020"},
      // Chinese, Japanese and Korean long dates leave the weekday out.
      {"chs", "星期五 25 十二月 2020", "2020年12月25日"},
      {"japanese", "金曜日 25 12月 2020", "2020年12月25日"},
      {"korean", "금요일 25 12월 2020", "2020년 12월 25일"},
      {"english", "Friday 25 December 2020", "Friday, December 25, 2020"},
      {"C", "Friday 25 December 2020", "Friday, December 25, 2020"},
      {"klingon", "Friday 25 December 2020", "Friday, December 25, 2020"},
      {"GERMAN", "Freitag 25 Dezember 2020", "Freitag, 25. Dezember 2020"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format("%A %#d %B %Y", kChristmas, c.locale), c.names) << c.locale;
    EXPECT_EQ(Format("%#x", kChristmas, c.locale), c.longDate) << c.locale;
  }
  EXPECT_EQ(Format("%A", kChristmas, nullptr), "Friday");
}

// Every entry of kLanguageLocales must map to an installed locale. Every name besides English and
// C must give text that differs from English and is over 10 bytes.
TEST(TimeFormatter, EveryLanguageIsInstalledAndNamesItsOwnMonths) {
  const std::string english = Format("%A %B|%#x", kChristmas, "english");
  for (const char* locale : kLanguageLocales) {
    ASSERT_NE(SystemLocaleName(locale), nullptr) << locale;
    if (std::string(locale) == "english" || std::string(locale) == "C") continue;
    const std::string text = Format("%A %B|%#x", kChristmas, locale);
    EXPECT_NE(text, english) << locale;
    EXPECT_GT(text.size(), 10u) << locale;
  }
  EXPECT_STREQ(SystemLocaleName("C"), "C");
  EXPECT_STREQ(SystemLocaleName("norwegian"), "nb_NO.UTF-8");
  EXPECT_EQ(SystemLocaleName("klingon"), nullptr);
}

TEST(TimeFormatter, LongDateTakesTheGivenWeekday) {
  // The format list's sample: 22 June 2003 handed over as a Friday.
  const std::tm sample = Tm(2003, 6, 22, 0, 0, 0, 5);
  // The long date uses the tm_wday it is handed, not a weekday worked out from the date.
  EXPECT_EQ(Format("%#x|%A", sample, "english"), "Friday, June 22, 2003|Friday");
  EXPECT_EQ(Format("%#x", sample, "german"), "Freitag, 22. Juni 2003");
  EXPECT_EQ(Format("%#x %A", sample, "chs"), "2003年6月22日 星期五");
}

TEST(TimeFormatter, ImpossibleFieldsGiveNoLongDate) {
  struct Case {
    std::tm time;
    const char* expected;  // "%#x|%d"
  };
  std::tm farFuture = Tm(2020, 1, 1, 0, 0, 0, 3);
  farFuture.tm_year = INT_MAX;
  // Month 13, day 0 or a year at INT_MAX make %#x expand to nothing, while %d still prints the
  // stored day. A weekday of 9 gives way to the date's own: 1 January 2020 was a Wednesday.
  const Case cases[] = {
      {Tm(2020, 13, 1, 0, 0, 0, 3), "|01"},
      {Tm(2020, 1, 0, 0, 0, 0, 3), "|00"},
      {farFuture, "|01"},
      // A weekday out of range leaves the date's own.
      {Tm(2020, 1, 1, 0, 0, 0, 9), "Wednesday, January 1, 2020|01"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format("%#x|%d", c.time, "english"), c.expected);
}

TEST(TimeFormatter, LongDateIgnoresTheMachineTimeZone) {
  // Zones far east and far west of UTC would move a date computed through local time.
  for (const char* zone : {"Pacific/Kiritimati", "Etc/GMT+12"}) {
    // Sets both the C library's TZ and ICU's default zone, 14 hours east and 12 hours west of UTC.
    // Read through local time, hour 0 or 23 on 1 January could then move to another day.
    setenv("TZ", zone, 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    for (int hour : {0, 23}) {
      const std::tm t = Tm(2021, 1, 1, hour, 0, 0, 5);
      EXPECT_EQ(Format("%#c", t, "english"),
                std::string("Friday, January 1, 2021 ") + (hour ? "11:00:00 PM" : "12:00:00 AM"))
          << zone;
    }
  }
  unsetenv("TZ");
  tzset();
}

TEST(TimeFormatter, TextsBeyond99CharactersComeOutEmpty) {
  struct Case {
    std::string format;
    bool fits;
    size_t length;
  };
  const Case cases[] = {
      {std::string(99, 'x'), true, 99},
      {std::string(100, 'x'), false, 0},
      {std::string(98, 'x') + "%#d", false, 0},
      {std::string(98, 'x') + "%#x", false, 0},
      {"%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A", false, 0},
      {"%2000000000Y", false, 0},
      {"%99Y", true, 99},
      // An empty expansion is not an overflow: German has no AM/PM designator.
      {"%p", true, 0},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(FormatTime(c.format, kChristmas, "german", out), c.fits) << c.format;
    EXPECT_EQ(out.size(), c.length) << c.format;
  }
}

TEST(TimeFormatter, LeavesTheProcessLocaleAlone) {
  // Turkish has its own case rules. The formatter's "C" still gives English names, and the process
  // locale is checked and then set back to "C".
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
  // "C" is the formatter's own, not whatever the process runs under.
  EXPECT_EQ(Format("%A %B %p", kChristmas, "C"), "Friday December PM");
  EXPECT_EQ(Format("%A", kChristmas, "german"), "Freitag");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "tr_TR.UTF-8");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace quarvix
