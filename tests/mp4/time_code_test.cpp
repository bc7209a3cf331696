/*
 * Checks the calendar arithmetic of TimeCode: turning a movie header's creation value into a start
 * time, converting between seconds and calendar fields in both directions, adding a signed offset
 * with carries through months and leap years, and the month-length and weekday helpers. Each test
 * runs a table of cases through these functions and compares all six calendar fields, checking the
 * frame number separately. The last test checks that the adjustment offset comes from the
 * application settings.
 */
#include "mp4/time_code.h"

#include <gtest/gtest.h>

#include "mp4/check_video_file.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

// Builds a time code from its six calendar fields and leaves frameNumber at TimeCode's default.
TimeCode At(int y, int mo, int d, int h, int mi, int s) {
  TimeCode t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

// Compares only the six calendar fields, so callers check frameNumber themselves where it matters.
void ExpectTime(const TimeCode& t, const TimeCode& want) {
  EXPECT_EQ(t.year, want.year);
  EXPECT_EQ(t.month, want.month);
  EXPECT_EQ(t.day, want.day);
  EXPECT_EQ(t.hour, want.hour);
  EXPECT_EQ(t.minute, want.minute);
  EXPECT_EQ(t.second, want.second);
}

// Creation values below 2082844800, the 1904-to-1970 offset, are read as Unix seconds. From that
// value on they count from 1904, so 3600000000 - 2082844800 = 1517155200 seconds, which is 17559
// days and 16 hours after 1970, gives 2018-01-28 16:00. A value landing exactly on 1970-01-01
// 00:00:00, zero, or anything past 9999-12-31 23:59:59 yields that epoch with no recording time.
TEST(StartTime, CreationTimeIs1904BasedUnlessTooSmall) {
  const struct {
    uint64_t creation;
    TimeCode want;
    bool hasTime;
  } cases[] = {
      {3600000000u, At(2018, 1, 28, 16, 0, 0), true},
      {1000000u, At(1970, 1, 12, 13, 46, 40), true},  // too small for 1904: Unix seconds
      {2082844799u, At(2036, 1, 1, 23, 59, 59), true},
      {2082844800u, At(1970, 1, 1, 0, 0, 0), false},  // 1970 counted from 1904: no clock
      {2082844801u, At(1970, 1, 1, 0, 0, 1), true},
      {0u, At(1970, 1, 1, 0, 0, 0), false},
      {0xFFFFFFFFu, At(2040, 2, 6, 6, 28, 15), true},
      {0x100000000u, At(2040, 2, 6, 6, 28, 16), true},  // the first time only version 1 holds
      {253402300799u + 2082844800u, At(9999, 12, 31, 23, 59, 59), true},
      {253402300800u + 2082844800u, At(1970, 1, 1, 0, 0, 0), false},  // past any calendar field
      {~uint64_t{0}, At(1970, 1, 1, 0, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.creation);
    const TimeCode start = StartTimeFromCreation(c.creation);
    ExpectTime(start, c.want);
    EXPECT_EQ(start.frameNumber, 0);
    // HasRecordingTime is checked on the same value, so the epoch fallback and the absence of a
    // clock time must agree in every case.
    EXPECT_EQ(HasRecordingTime(c.creation), c.hasTime);
  }
}

// The two directions must invert each other, including before 1970 (negative seconds) and across
// the century rules of 1900, 2000 and 2100.
TEST(StartTime, SecondsAndCalendarFieldsConvertBothWays) {
  const struct {
    int64_t seconds;
    TimeCode want;
  } cases[] = {
      {0, At(1970, 1, 1, 0, 0, 0)},
      {-1, At(1969, 12, 31, 23, 59, 59)},
      {-86400 * 366, At(1968, 12, 31, 0, 0, 0)},
      {951868799, At(2000, 2, 29, 23, 59, 59)},
      {4107542400, At(2100, 3, 1, 0, 0, 0)},
      {-2208988800, At(1900, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ExpectTime(TimeCodeFromSeconds(c.seconds), c.want);
    EXPECT_EQ(SecondsOf(c.want), c.seconds);
  }
  // Where both apply, the general conversion agrees with the movie header's.
  for (uint64_t step = 0; step <= 0xFFFFFFFFu; step += 0x0FEDCBA9u) {
    // The step is kept in 64 bits so the loop ends once it passes 0xFFFFFFFF; a 32-bit counter
    // would wrap and the condition would never fail.
    const auto creation = static_cast<uint32_t>(step);
    SCOPED_TRACE(creation);
    ExpectTime(TimeCodeFromSeconds(CreationInstant(creation)), StartTimeFromCreation(creation));
  }
}

// Offsets are applied field by field, from years down, and each step is normalised. For example,
// 2020-06-15 12:30:30 goes +99 years to 2119-06-15, +11 months to 2120-05-15, +16 days to 05-31,
// +23 hours to 06-01 11:30:30, then +59 minutes and +59 seconds to 12:30:29. A day past a month's
// end spills forward rather than being clamped, so 2021-02-30 becomes 03-02.
TEST(AddTimeOffset, CarriesThroughTheCalendar) {
  const struct {
    const char* what;
    TimeCode from;
    TimeOffset offset;
    TimeCode want;
  } cases[] = {
      {"new year", At(2019, 12, 31, 23, 59, 59), {0, 0, 0, 0, 0, 1}, At(2020, 1, 1, 0, 0, 0)},
      {"back into a leap day",
       At(2020, 3, 1, 0, 0, 30),
       {0, 0, 0, -1, 0, 0},
       At(2020, 2, 29, 23, 0, 30)},
      {"2100 is not leap",
       At(2100, 3, 1, 0, 0, 30),
       {0, 0, 0, -1, 0, 0},
       At(2100, 2, 28, 23, 0, 30)},
      {"2000 is leap", At(2000, 2, 28, 12, 0, 0), {0, 0, 1, 0, 0, 0}, At(2000, 2, 29, 12, 0, 0)},
      {"UTC-6 across a day",
       At(2021, 1, 1, 3, 0, 0),
       {0, 0, 0, -6, 0, 0},
       At(2020, 12, 31, 21, 0, 0)},
      {"every field at its limit",
       At(2020, 6, 15, 12, 30, 30),
       {99, 11, 16, 23, 59, 59},
       At(2120, 6, 1, 12, 30, 29)},
      {"negative limits",
       At(2020, 6, 15, 12, 30, 30),
       {-99, -11, -16, -23, -59, -59},
       At(1920, 6, 28, 12, 30, 31)},
      {"months wrap the year and the day spills over",
       At(2020, 11, 30, 0, 0, 0),
       {0, 3, 0, 0, 0, 0},
       At(2021, 3, 2, 0, 0, 0)},
      {"minutes carry into hours",
       At(2020, 1, 1, 10, 59, 0),
       {0, 0, 0, 0, 2, -61},
       At(2020, 1, 1, 10, 59, 59)},
      // A frame 45 days and 13 hours into a recording still gets a real date.
      {"more than a month of seconds",
       At(2020, 1, 31, 12, 0, 0),
       {0, 0, 0, 0, 0, 45 * 86400 + 13 * 3600},
       At(2020, 3, 17, 1, 0, 0)},
      {"a year of days backwards",
       At(2021, 3, 1, 0, 0, 0),
       {0, 0, -365, 0, 0, 0},
       At(2020, 3, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimeCode t = c.from;
    // A nonzero frame number shows that AddTimeOffset leaves that field alone.
    t.frameNumber = 7;
    AddTimeOffset(t, c.offset);
    ExpectTime(t, c.want);
    EXPECT_EQ(t.frameNumber, 7);
  }
}

// With two billion days plus INT_MAX seconds added, only the month and day are checked for range,
// not the resulting year.
TEST(AddTimeOffset, ExtremeOffsetsStayValidDates) {
  TimeCode t = At(2020, 1, 1, 0, 0, 0);
  AddTimeOffset(t, {0, 0, 2000000000, 0, 0, 2147483647});
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, DaysInMonth(t.month, t.year));
}

TEST(Calendar, DaysInMonthAndDayOfWeek) {
  EXPECT_EQ(DaysInMonth(2, 2020), 29);
  EXPECT_EQ(DaysInMonth(2, 2100), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(4, 2021), 30);
  EXPECT_EQ(DaysInMonth(12, 2021), 31);
  EXPECT_EQ(DaysInMonth(13, 2021), 0);
  // DayOfWeek counts from Sunday as 0: 1969-12-28, a Sunday, gives 0, and 1970-01-01, a Thursday,
  // gives 4.
  EXPECT_EQ(DayOfWeek(2020, 12, 25), 5);
  EXPECT_EQ(DayOfWeek(2000, 2, 29), 2);
  EXPECT_EQ(DayOfWeek(1970, 1, 1), 4);
  EXPECT_EQ(DayOfWeek(1900, 3, 1), 4);
  EXPECT_EQ(DayOfWeek(1969, 12, 28), 0);
}

TEST(Calendar, AdjustmentComesFromTheSettings) {
  AppSettings settings{};
  settings.adjustYears = 1;
  settings.adjustMonths = -2;
  settings.adjustDays = 3;
  settings.adjustHours = -4;
  settings.adjustMinutes = 5;
  settings.adjustSeconds = -6;
  // Each field gets a distinct value and sign, so a swapped or sign-dropped field in
  // JobDescriptionFrom would show.
  const TimeOffset o = JobDescriptionFrom(settings).adjustment;
  EXPECT_EQ(o.years, 1);
  EXPECT_EQ(o.months, -2);
  EXPECT_EQ(o.days, 3);
  EXPECT_EQ(o.hours, -4);
  EXPECT_EQ(o.minutes, 5);
  EXPECT_EQ(o.seconds, -6);
}

}  // namespace
}  // namespace quarvix
