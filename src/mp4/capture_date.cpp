/*
 * Parses an ISO 8601 capture date with the small readers below, each of which advances the shared
 * position `at` only on success; it then checks the calendar ranges and turns the local fields
 * into a UTC instant by removing the stated offset.
 */
#include "mp4/capture_date.h"

#include "mp4/time_code.h"

namespace quarvix {
namespace {

// Reads exactly `digits` decimal digits at `at`.
bool Number(std::string_view text, size_t& at, size_t digits, int& value) {
  // at never passes the text's end, so this subtraction cannot wrap; with too few characters left
  // the read fails before any digit is looked at.
  if (text.size() - at < digits) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return true;
}

bool Literal(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// "Z", "+HH", "+HHMM" or "+HH:MM" running to the end of the text.
bool Offset(std::string_view text, size_t at, int32_t& seconds) {
  if (at == text.size()) return false;
  if (text[at] == 'Z') {
    seconds = 0;
    return at + 1 == text.size();
  }
  if (text[at] != '+' && text[at] != '-') return false;
  const int sign = text[at++] == '-' ? -1 : 1;
  int hours = 0;
  int minutes = 0;
  if (!Number(text, at, 2, hours)) return false;
  if (at < text.size()) {
    // The result of this read is ignored, which makes the colon optional: "+03:00" and "+0300"
    // both give hours 3 and minutes 0.
    Literal(text, at, ':');
    if (!Number(text, at, 2, minutes)) return false;
  }
  // The tz database's offsets lie within +-14 hours.
  if (at != text.size() || hours > 14 || minutes > 59) return false;
  seconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

}  // namespace

bool ParseCaptureDate(std::string_view text, CaptureDate& out) {
  if (text.size() > kMaxCaptureDateLength) return false;
  size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!Number(text, at, 4, year) || !Literal(text, at, '-') || !Number(text, at, 2, month) ||
      !Literal(text, at, '-') || !Number(text, at, 2, day) || !Literal(text, at, 'T') ||
      !Number(text, at, 2, hour) || !Literal(text, at, ':') || !Number(text, at, 2, minute) ||
      !Literal(text, at, ':') || !Number(text, at, 2, second))
    return false;
  if (Literal(text, at, '.')) {
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A dot must be followed by at least one digit; the digits are skipped, not kept.
    if (at == digits) return false;
  }
  int32_t offset = 0;
  if (!Offset(text, at, offset)) return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year) || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  TimeCode local;
  local.year = year;
  local.month = month;
  local.day = day;
  local.hour = hour;
  local.minute = minute;
  local.second = second;
  // Example: "2019-06-01T11:25:57+0300" gives offset 10800, so the instant is the local 11:25:57
  // less three hours, 08:25:57 UTC.
  out.instant = SecondsOf(local) - offset;
  out.offset = offset;
  out.text = std::string(text);
  return true;
}

}  // namespace quarvix
