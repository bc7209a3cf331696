/*
 * Wraps ICU's time zone service for the tz database: it lists the location zones plus "UTC",
 * checks names, maps a zone newer than ICU's data onto the zone it split from, detects the host
 * zone, and lists a zone's offsets over a span of time. Every entry point that takes a name goes
 * through IsKnownTimeZone. That function first screens the text with LooksLikeZoneId and then asks
 * ICU for the canonical id, so ICU only sees short ASCII names and unknown names are refused
 * rather than silently becoming GMT. ZoneOffsets builds its zone through CreateZone and walks the
 * zone's changes one at a time from the requested start.
 */
#include "platform/time_zones.h"

#include <unicode/basictz.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quarvix {
namespace {

constexpr double kMillisecondsPerSecond = 1000.0;
// ICU answers unknown names with this zone (GMT) instead of failing.
constexpr std::string_view kUnknownZone = "Etc/Unknown";

// Zone ids are plain ASCII names; anything else is no zone and never reaches ICU.
bool LooksLikeZoneId(std::string_view id) {
  // The length check keeps ids within the settings record's limit. "Etc/Unknown" is refused by
  // name, so a lookup that resolved to it can never pass as a real zone.
  if (id.empty() || id.size() > kMaxTimeZoneIdLength || id == kUnknownZone) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '-' || c == '+';
  });
}

std::unique_ptr<icu::TimeZone> CreateZone(std::string_view id) {
  // Returns null for any id IsKnownTimeZone rejects, because createTimeZone on its own would hand
  // back a zone for it instead of failing.
  if (!IsKnownTimeZone(id)) return nullptr;
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())))));
}

// Truncates toward zero, e.g. -1500 ms gives -1 s. Raw and summer offsets are summed in
// milliseconds before this, so the truncation happens once.
int32_t Seconds(int32_t milliseconds) {
  return milliseconds / 1000;
}

}  // namespace

std::vector<std::string> TimeZoneIds() {
  // "UTC" is added by hand because the canonical location enumeration lists only place zones.
  // Sorting places it among them alphabetically, and unique drops a second copy if ICU returns one
  // too.
  std::vector<std::string> ids{"UTC"};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
      UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
  // When enumeration fails, the list still holds "UTC", so a caller always has at least one
  // choice.
  if (U_FAILURE(status) || !zones) return ids;
  int32_t length = 0;
  // next returns null at the end. A failure partway through stops the loop and keeps the ids
  // gathered so far.
  while (const char* id = zones->next(&length, status)) {
    if (U_FAILURE(status)) break;
    ids.emplace_back(id, static_cast<size_t>(length));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool IsKnownTimeZone(std::string_view id) {
  if (!LooksLikeZoneId(id)) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool systemId = false;
  // systemId is set only for ids in ICU's zone data, so custom offset ids that ICU can normalise
  // still fail this check.
  icu::TimeZone::getCanonicalID(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size()))),
      canonical, systemId, status);
  return U_SUCCESS(status) && systemId;
}

std::string KnownZoneFor(std::string_view id) {
  if (IsKnownTimeZone(id)) return std::string(id);
  // Zones the tz database split off after ICU's own copy of it was made.
  static constexpr std::pair<std::string_view, std::string_view> kSplitFrom[] = {
      {"America/Ciudad_Juarez", "America/Ojinaga"},  // 2022g
      {"America/Coyhaique", "America/Santiago"},     // 2025b
  };
  // A newer zone maps to its parent only if the parent is known itself, so an empty result means
  // neither zone exists in ICU's data.
  for (const auto& [zone, from] : kSplitFrom) {
    if (zone == id && IsKnownTimeZone(from)) return std::string(from);
  }
  return {};
}

std::string ComputerTimeZoneId() {
  // The detected id is passed through IsKnownTimeZone, so a host zone that ICU cannot name as a
  // real zone yields an empty string.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (!zone) return {};
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return IsKnownTimeZone(text) ? text : std::string();
}

bool ZoneOffsets(std::string_view id, int64_t from, int64_t to, std::vector<ZoneOffset>& out,
                 size_t maxChanges) {
  out.clear();
  const std::unique_ptr<icu::TimeZone> zone = CreateZone(id);
  if (!zone) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t daylight = 0;
  // Passing false means `from` is a UTC instant. Raw plus daylight is the total offset in force
  // then, e.g. Europe/Berlin in July gives 3600000 + 3600000 ms, stored as 7200 s with summerTime
  // set.
  zone->getOffset(double(from) * kMillisecondsPerSecond, false, raw, daylight, status);
  if (U_FAILURE(status)) return false;
  out.push_back({from, Seconds(raw + daylight), daylight != 0});

  // Every zone of the tz database is a BasicTimeZone, which knows its changes; the offset at
  // `from` alone holds for a zone that does not.
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
  if (!basic) return true;
  icu::TimeZoneTransition change;
  // base moves to each change's time. getNextTransition with inclusive false returns the next
  // change strictly after base, so no change is listed twice.
  double base = double(from) * kMillisecondsPerSecond;
  const double end = double(to) * kMillisecondsPerSecond;
  // maxChanges bounds only the changes, so out holds at most maxChanges + 1 entries, including the
  // starting one.
  for (size_t n = 0; n < maxChanges && basic->getNextTransition(base, false, change); ++n) {
    if (change.getTime() > end) break;
    const icu::TimeZoneRule* rule = change.getTo();
    // A change without a target rule ends the list early; the entries gathered so far stay, and
    // the function still returns true.
    if (!rule) break;
    base = change.getTime();
    const int32_t offset = Seconds(rule->getRawOffset() + rule->getDSTSavings());
    out.push_back(
        {static_cast<int64_t>(base / kMillisecondsPerSecond), offset, rule->getDSTSavings() != 0});
  }
  return true;
}

std::string UtcOffsetText(int32_t offsetSeconds) {
  // The offset is widened before llabs so that negating INT32_MIN cannot overflow. It is then
  // split into hours and leftover minutes, and seconds are dropped, e.g. -12600 gives "UTC-03:30".
  const long long magnitude = std::llabs(static_cast<long long>(offsetSeconds));
  char text[32];
  std::snprintf(text, sizeof text, "UTC%c%02lld:%02lld", offsetSeconds < 0 ? '-' : '+',
                magnitude / 3600, magnitude % 3600 / 60);
  return text;
}

}  // namespace quarvix
