// A frame's recorded date and time, and the calendar addition that applies the user's
// time adjustment to it.
#pragma once

#include <cstdint>
#include <ctime>

#include "settings/job_description.h"

namespace quarvix {

struct TimeCode {
  int32_t year = 0;
  int32_t month = 0;  // 1..12
  int32_t day = 0;    // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  // Decode time divided by the average frame duration.
  int32_t frameNumber = 0;
};

// The job's adjustment is the calendar offset added to each recorded time.
using TimeOffset = TimeAdjustment;

// Calendar addition with carries from seconds up to years. The result is always a valid date,
// also when the offset spans more than a month (a frame deep into a long recording).
void AddTimeOffset(TimeCode& time, const TimeOffset& offset);
int DaysInMonth(int month, int year);
// 0 = Sunday, proleptic Gregorian calendar.
int DayOfWeek(int year, int month, int day);
// Days since 1970-01-01 of a civil date (proleptic Gregorian, any year).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
// The calendar fields of a moment given as seconds since 1970-01-01 00:00:00 (UTC, or any zone's
// wall clock), before or after 1970; frameNumber 0.
TimeCode TimeCodeFromSeconds(int64_t seconds);
// Seconds since 1970-01-01 00:00:00 of calendar fields read as that same clock.
int64_t SecondsOf(const TimeCode& time);
// The broken-down time of a time code: month 0-11, years since 1900, day of week filled; day of
// year and the daylight-saving flag 0.
std::tm ToBrokenDownTime(const TimeCode& time);

}  // namespace quarvix
