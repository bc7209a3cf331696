// UTC seconds of a civil time, by the C library rather than the code under test.
#pragma once

#include <cstdint>
#include <ctime>

namespace quarvix::test {

inline int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

}  // namespace quarvix::test
