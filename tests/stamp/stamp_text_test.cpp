/*
 * Checks how a TimeCode becomes date and time stamp text. Each test starts from default
 * AppSettings and a fresh copy of FormatTables::Defaults(). The Date and Time helpers set the
 * language, format index and upper-case flag, build a JobDescription from the settings, and pass
 * it with the tables to FormatDateText or FormatTimeText. Tests may overwrite table entries to try
 * custom formats, and no change outlives its test. Later tests cover FormatCustomText,
 * AddTimeOffset across a year boundary, per-thread languages under a foreign process locale, and
 * ElapsedMilliseconds.
 */
#include "stamp/stamp_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>

#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"

namespace quarvix {
namespace {

// These are values of settings.language, and also the first index into tables.date; the cases show
// kDefault reads as English.
constexpr int kNumeric = 0, kChinese = 1, kEnglish = 2, kDefault = 3, kGerman = 12, kJapanese = 17,
              kRussian = 23;

// Builds a TimeCode from calendar fields, with frame 0 unless given; any other TimeCode fields
// keep their defaults.
TimeCode Code(int year, int month, int day, int hour, int minute, int second, int frame = 0) {
  TimeCode t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.frameNumber = frame;
  return t;
}

// The shared reference moment, Friday 25 December 2020 at 21:05:09, which most expected strings
// below spell out.
const TimeCode kChristmas = Code(2020, 12, 25, 21, 5, 9);  // a Friday

class StampText : public ::testing::Test {
 protected:
  // Gives each test the default settings, so every helper call changes only the fields it is
  // handed.
  void SetUp() override { ResetSettings(settings); }

  // The JobDescription is rebuilt on each call, so settings changed between calls take effect.
  std::string Date(int language, int format, bool upper, const TimeCode& t = kChristmas) {
    settings.language = language;
    settings.dateStamp.formatIndex = format;
    settings.dateStamp.uppercase = upper;
    return FormatDateText(t, JobDescriptionFrom(settings), tables);
  }

  // Leaves settings.language as the test set it; ms is read only by the fractional formats (11 and
  // 12 in the cases below).
  std::string Time(int format, bool upper, const TimeCode& t, uint64_t ms = 0) {
    settings.timeStamp.formatIndex = format;
    settings.timeStamp.uppercase = upper;
    return FormatTimeText(t, ms, JobDescriptionFrom(settings), tables);
  }

  AppSettings settings;
  FormatTables tables = FormatTables::Defaults();
};

TEST_F(StampText, CustomFormatsReadEveryFieldOfTheDate) {
  // The day of the year and the week numbers come from the date, not from zeroed fields.
  ASSERT_TRUE(SetFieldText(settings.dateStamp.customFormat, "%j %U %W %a"));
  // The same string goes into both the settings' custom field and the English table's entry 0.
  tables.date[2][0] = "%j %U %W %a";
  // 2020 is a leap year, so the days through November come to 335; adding 25 gives day 360.
  EXPECT_EQ(Date(kEnglish, 0, false), "360 51 51 Fri");
  EXPECT_EQ(Date(kEnglish, 0, false, Code(2021, 1, 1, 0, 0, 0)), "001 00 00 Fri");
  // 2021 has 31 + 28 + 1 = 60 days to 1 March. The first Monday is 4 January and 1 March falls 8
  // weeks later, so %W gives 09.
  EXPECT_EQ(Date(kEnglish, 0, false, Code(2021, 3, 1, 0, 0, 0)), "060 09 09 Mon");
}

TEST_F(StampText, DateFormats) {
  struct Case {
    int language;
    int format;
    bool upper;
    const char* expected;
  };
  // Each case gives language, format index, upper-case flag and expected text. Index 0 is the
  // custom entry, whose backslash-n comes out as a carriage return.
  const Case cases[] = {
      {kNumeric, 1, false, "2020-12-25"},
      {kNumeric, 5, false, "25.12.2020"},
      {kEnglish, 7, true, "FRIDAY DECEMBER 25, 2020"},
      {kEnglish, 6, false, "Fri Dec 25, 2020"},
      {kEnglish, 1, false, "Dec-25-2020"},
      // The custom formats: backslash-n breaks the line, the designator is lowered.
      {kNumeric, 0, false, "2020-12-25\r9:05:09pm"},
      {kNumeric, 0, true, "2020-12-25\r9:05:09PM"},
      {kEnglish, 0, false, "Dec-25-2020\r9:05:09pm"},
      {kDefault, 0, false, "Friday, December 25, 2020\r9:05:09pm"},
      // "Default" reads English.
      {kDefault, 1, false, "Friday, December 25, 2020"},
      {kDefault, 4, false, "Friday 25 December 2020"},
      {kChinese, 2, false, "2020年12月25日 星期五"},
      {kJapanese, 1, false, "2020年12月25日"},
      {kGerman, 7, false, "Fr 25 Dez 2020"},
      // Upper case touches ASCII letters only.
      {kRussian, 4, true, "Пятница 25 декабря 2020"},
      // Empty or missing entries give no text.
      {kChinese, 3, false, ""},
      {kNumeric, 7, false, ""},
      {kEnglish, 8, false, ""},
      {kEnglish, -1, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Date(c.language, c.format, c.upper), c.expected)
        << "language " << c.language << " format " << c.format;
  }
  // Upper case raises the ASCII letters but leaves the "ä", so the result mixes cases.
  EXPECT_EQ(Date(kGerman, 2, true, Code(2021, 3, 4, 0, 0, 0)), "4 MäRZ 2021");
}

TEST_F(StampText, TimeFormats) {
  const TimeCode evening = Code(2020, 12, 25, 21, 5, 9);
  const TimeCode morning = Code(2020, 12, 25, 9, 50, 38, 2);
  struct Case {
    int format;
    bool upper;
    TimeCode time;
    uint64_t ms;
    const char* expected;
  };
  // 80000 ms prints in full, with no cut to three digits; format 12 pads 5 to 005; frame numbers
  // take at least two digits but 1234 keeps all four.
  const Case cases[] = {
      {3, false, evening, 0, "9:05:09pm"},
      {3, true, evening, 0, "9:05:09PM"},
      {8, false, morning, 0, "09:50am"},
      {1, true, evening, 0, "21:05:09"},
      {10, false, morning, 0, "09:50:38:02"},
      {10, false, Code(2020, 12, 25, 9, 50, 38, 1234), 0, "09:50:38:1234"},
      {9, true, morning, 0, "9:50:38:02"},
      {13, false, Code(2020, 12, 25, 0, 0, 0, 0), 0, "00:00:00:00"},
      {11, false, morning, 200, "9:50:38.200"},
      {11, false, morning, 80000, "9:50:38.80000"},
      {12, false, morning, 5, "09:50:38.005"},
      {0, false, evening, 0, "21:05:09 EST"},
      {15, false, evening, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Time(c.format, c.upper, c.time, c.ms), c.expected) << c.format;
}

TEST_F(StampText, FixedTimeFormatsStayEnglishCustomFollowsTheLanguage) {
  settings.language = kGerman;
  // German has no AM/PM designator; the fixed formats keep theirs.
  EXPECT_EQ(Time(3, false, kChristmas), "9:05:09pm");
  // In C++ "\\n" is a backslash followed by n, which the formatter turns into "\r".
  tables.time[0] = "%A\\n%#H:%M %p";
  // The German custom entry expands %p to nothing, leaving the space before it at the end.
  EXPECT_EQ(Time(0, false, kChristmas), "Freitag\r21:05 ");
  settings.language = kEnglish;
  EXPECT_EQ(Time(0, false, kChristmas), "Friday\r21:05 pm");
}

TEST_F(StampText, CustomFormatLowersOnlyTheFirstDesignator) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // "\\\\n" holds two backslashes and an n: the first backslash stays literal and the second pairs
  // with n into "\r".
  const Case cases[] = {
      {"%I%p", "09pm"},
      {"AM %I%p", "am 09PM"},  // the first "AM" wins over a later "PM"
      {"%I%p PM", "09pm PM"},  // no "AM": the first "PM"
      {"%I PM", "09 PM"},      // no "%p" in the format: nothing lowered
      {"%H\\n%M\\\\n", "21\r05\\\r"},
  };
  settings.language = kEnglish;
  for (const Case& c : cases) {
    tables.time[0] = c.format;
    EXPECT_EQ(Time(0, false, kChristmas), c.expected) << c.format;
  }
  // The literal "AM" is the first designator in the text and is lowered, while the %p expansion
  // "PM" after it stays as produced.
  tables.date[kDefault][0] = "AM %p";
  EXPECT_EQ(Date(kDefault, 0, false), "am PM");
}

TEST_F(StampText, TooLongExpansionGivesAnEmptyText) {
  // 17 × 6 letters make 102 characters, over the formatter's 99-character limit, so the stamp is
  // empty rather than cut.
  tables.date[kEnglish][0] = "%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A";  // 17 x "Friday"
  EXPECT_EQ(Date(kEnglish, 0, false), "");
  tables.time[0] = std::string(120, 'x');
  EXPECT_EQ(Time(0, false, kChristmas), "");
}

TEST_F(StampText, CustomTextTellsATextThatDoesNotFitFromAnEmptyOne) {
  std::string text = "stale";
  // German has no designator: an empty text that fits.
  EXPECT_TRUE(FormatCustomText("%p", kChristmas, kGerman, false, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(
      FormatCustomText("%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A%A", kChristmas, kEnglish, false, text));
  EXPECT_EQ(text, "");
  // The same rules as the stamps' custom entries.
  EXPECT_TRUE(FormatCustomText("%Y\\n%#I:%M%p", kChristmas, kEnglish, false, text));
  EXPECT_EQ(text, "2020\r9:05pm");
  EXPECT_TRUE(FormatCustomText("%#I:%M%p %a", kChristmas, kEnglish, true, text));
  EXPECT_EQ(text, "9:05PM FRI");
}

TEST_F(StampText, AdjustmentAcrossTheNewYear) {
  TimeCode t = Code(2021, 1, 1, 3, 0, 0);
  TimeOffset offset;
  offset.hours = -6;
  // 03:00 on 1 January 2021 minus 6 hours is 21:00 on 31 December 2020, so year, day and weekday
  // all roll back.
  AddTimeOffset(t, offset);
  EXPECT_EQ(Date(kNumeric, 1, false, t), "2020-12-31");
  EXPECT_EQ(Date(kEnglish, 7, false, t), "Thursday December 31, 2020");
  EXPECT_EQ(Time(3, false, t), "9:00:00pm");
}

TEST(StampTextThreads, EachThreadKeepsItsOwnLanguage) {
  // Fails at once if tr_TR.UTF-8 is not installed. The closing checks show the formatting threads
  // left this process locale as it was.
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
  const FormatTables tables = FormatTables::Defaults();
  struct Worker {
    int language;
    int format;
    const char* expected;
  };
  const Worker workers[] = {{kGerman, 4, "Freitag 25 Dezember 2020"},
                            {kJapanese, 2, "25 12月 2020"},
                            {kRussian, 1, "пятница, 25 декабря 2020\u202fг."},
                            {kDefault, 1, "Friday, December 25, 2020"}};
  // Each thread counts only in its own slot, so no lock is needed; the main thread reads the
  // counts after the joins.
  int mismatches[std::size(workers)] = {};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(workers); ++i) {
    // i is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads until they are joined.
    threads.emplace_back([&, i] {
      AppSettings s;
      ResetSettings(s);
      s.language = workers[i].language;
      s.dateStamp.formatIndex = workers[i].format;
      s.dateStamp.uppercase = 0;
      const JobDescription description = JobDescriptionFrom(s);
      // 500 rounds per thread give the threads many chances to run at the same time.
      for (int n = 0; n < 500; ++n) {
        if (FormatDateText(kChristmas, description, tables) != workers[i].expected) ++mismatches[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(workers); ++i)
    EXPECT_EQ(mismatches[i], 0) << workers[i].expected;
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "tr_TR.UTF-8");
  std::setlocale(LC_ALL, "C");
}

TEST(ElapsedMilliseconds, ProductOfDurationAndFrameOverTimescale) {
  struct Case {
    uint32_t duration;
    int32_t frame;
    uint32_t timescale;
    uint64_t expected;
  };
  // Elapsed time is duration × frame × 1000 / timescale, cut down to a whole number. For example
  // 3003 × 30 = 90090 ticks × 1000 / 90000 = 1001, and 3003 / 90000 s is 33.37 ms, giving 33. A
  // zero timescale or negative frame gives 0. 4e9 × 2e9 × 1000 is past 2^64 but divides back to
  // 2e12. The UINT32_MAX case tops out at UINT64_MAX.
  const Case cases[] = {
      {40, 5, 1000, 200},
      {40, 2000, 1000, 80000},
      {3003, 1, 90000, 33},
      {3003, 30, 90000, 1001},
      {40, 5, 0, 0},
      {40, -3, 1000, 0},
      // Beyond 64 bits before the division.
      {4000000000u, 2000000000, 4000000000u, 2000000000000u},
      {UINT32_MAX, INT32_MAX, 1, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElapsedMilliseconds(c.duration, c.frame, c.timescale), c.expected)
        << c.duration << " x " << c.frame << " / " << c.timescale;
  }
}

}  // namespace
}  // namespace quarvix
