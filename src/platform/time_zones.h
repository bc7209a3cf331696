// The tz database through ICU: the zone ids a user can choose from, this computer's zone, and
// the offsets from UTC a zone had over a stretch of time, summer time included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvix {

// Zone ids longer than this do not exist; the settings record keeps one in 64 units.
inline constexpr size_t kMaxTimeZoneIdLength = 63;

// One stretch of time with one offset from UTC.
struct ZoneOffset {
  int64_t from = 0;    // UTC seconds since 1970-01-01 at which it starts
  int32_t offset = 0;  // seconds east of UTC, summer time included
  bool summerTime = false;
};

// The location zones of the tz database ("Europe/Berlin", ...) and "UTC", sorted: the list a
// user picks a zone from.
std::vector<std::string> TimeZoneIds();

// Whether `id` names a zone of the tz database; old names such as "US/Pacific" count too.
bool IsKnownTimeZone(std::string_view id);

// The zone of the tz database in use that stands for `id`: `id` itself, or for a zone newer than
// that database, the zone it was split from (America/Ciudad_Juarez: America/Ojinaga), which kept
// its clock until the split. Empty when neither is known.
std::string KnownZoneFor(std::string_view id);

// This computer's zone ($TZ, else /etc/localtime); empty when it cannot be told.
std::string ComputerTimeZoneId();

// The offsets zone `id` had from `from` to `to` (UTC seconds): the one in force at `from`, then
// one entry per change up to `to`, at most `maxChanges` of them. False for an unknown zone.
bool ZoneOffsets(std::string_view id, int64_t from, int64_t to, std::vector<ZoneOffset>& out,
                 size_t maxChanges = 256);

// "UTC+02:00", "UTC-03:30", "UTC+00:00".
std::string UtcOffsetText(int32_t offsetSeconds);

}  // namespace quarvix
