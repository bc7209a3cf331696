/*
 * Converts between calendar dates and counts of days or seconds since 1970-01-01 in the proleptic
 * Gregorian calendar, for any year including negative ones, and adds a TimeAdjustment to a
 * TimeCode with carries. FloorDiv underlies every step, so values before 1970 and negative offsets
 * land on the right day and time. AddTimeOffset carries the time of day into days, adds years and
 * months, and then walks the day count through whole months until the date is valid.
 */
#include "mp4/time_code.h"

#include "settings/job_description.h"

namespace quarvix {
namespace {

constexpr int64_t kDaysPer400Years = 146097;

// Rounds toward negative infinity: FloorDiv(-1, 60) is -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Moves the month into 1..12, carrying whole years.
void WrapMonth(int64_t& month, int64_t& year) {
  // Month 0 of 2020 becomes month 12 of 2019; month 13 becomes month 1 of the next year.
  year += FloorDiv(month - 1, 12);
  month -= 12 * FloorDiv(month - 1, 12);
}

bool IsLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t MonthDays(int64_t month, int64_t year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

}  // namespace

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so February and its leap day fall at the end of the year.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of that March-based year: March 1 gives 0, January 1 gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPer400Years + doe - 719468;
}

TimeCode TimeCodeFromSeconds(int64_t seconds) {
  // Floor division keeps the time of day non-negative: -1 s gives day -1 at second 86399, that is
  // 23:59:59.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t secondOfDay = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, kDaysPer400Years);
  const int64_t doe = z - era * kDaysPer400Years;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  TimeCode time;
  // January and February belong to the next civil year in the March-based count.
  time.year = static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  time.month = static_cast<int32_t>(month);
  time.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  time.hour = static_cast<int32_t>(secondOfDay / 3600);
  time.minute = static_cast<int32_t>(secondOfDay % 3600 / 60);
  time.second = static_cast<int32_t>(secondOfDay % 60);
  return time;
}

int64_t SecondsOf(const TimeCode& time) {
  return DaysFromCivil(time.year, time.month, time.day) * 86400 + int64_t{time.hour} * 3600 +
         int64_t{time.minute} * 60 + time.second;
}

void AddTimeOffset(TimeCode& time, const TimeOffset& offset) {
  // Seconds carry into minutes, minutes into hours, and hours into days, each kept in range by
  // floor division.
  int64_t second = int64_t{time.second} + offset.seconds;
  int64_t carry = FloorDiv(second, 60);
  second -= carry * 60;
  int64_t minute = int64_t{time.minute} + offset.minutes + carry;
  carry = FloorDiv(minute, 60);
  minute -= carry * 60;
  int64_t hour = int64_t{time.hour} + offset.hours + carry;
  carry = FloorDiv(hour, 24);
  hour -= carry * 24;

  // Years and months are added before days, so days count from the target month: January 31 plus
  // one month in 2020 becomes February 31, which normalises to March 2.
  int64_t year = int64_t{time.year} + offset.years;
  int64_t month = int64_t{time.month} + offset.months;
  int64_t day = int64_t{time.day} + offset.days + carry;
  WrapMonth(month, year);
  // Normalised all the way, so a frame recorded more than a month into a long video still gets
  // a real date. 400 Gregorian years are a whole number of days.
  if (day > kDaysPer400Years || day < -kDaysPer400Years) {
    // Whole 400-year cycles are removed in one step, leaving the month loops below only a bounded
    // number of passes.
    const int64_t cycles = day / kDaysPer400Years;
    day -= cycles * kDaysPer400Years;
    year += cycles * 400;
  }
  // Borrows a previous month's length until the day is positive.
  while (day < 1) {
    --month;
    WrapMonth(month, year);
    day += MonthDays(month, year);
  }
  while (day > MonthDays(month, year)) {
    day -= MonthDays(month, year);
    ++month;
    WrapMonth(month, year);
  }
  time.year = static_cast<int32_t>(year);
  time.month = static_cast<int32_t>(month);
  time.day = static_cast<int32_t>(day);
  time.hour = static_cast<int32_t>(hour);
  time.minute = static_cast<int32_t>(minute);
  time.second = static_cast<int32_t>(second);
}

int DaysInMonth(int month, int year) {
  // Out-of-range months return 0 instead of indexing past the table.
  if (month < 1 || month > 12) return 0;
  return static_cast<int>(MonthDays(month, year));
}

int DayOfWeek(int year, int month, int day) {
  int64_t m = month;
  int64_t y = year;
  // The month is wrapped first, so an out-of-range month still names a real date.
  WrapMonth(m, y);
  const int64_t days = DaysFromCivil(y, m, day);
  // Day 0 gives 4; day -1 gives FloorDiv(3, 7) = 0, so 3.
  return static_cast<int>(days - 7 * FloorDiv(days + 4, 7) + 4);  // 1970-01-01 was a Thursday
}

std::tm ToBrokenDownTime(const TimeCode& time) {
  // Zero-initialised, so tm_isdst stays 0.
  std::tm tm{};
  tm.tm_sec = time.second;
  tm.tm_min = time.minute;
  tm.tm_hour = time.hour;
  tm.tm_mday = time.day;
  tm.tm_mon = time.month - 1;
  tm.tm_year = time.year - 1900;
  tm.tm_wday = DayOfWeek(time.year, time.month, time.day);
  // The day of the year too: %j, %U and %W read it.
  for (int month = 1; month < time.month && month <= 12; ++month)
    tm.tm_yday += DaysInMonth(month, time.year);
  // The count is zero-based: March 1 of a leap year gives 31 + 29 + 0 = 60.
  tm.tm_yday += time.day - 1;
  return tm;
}

}  // namespace quarvix
