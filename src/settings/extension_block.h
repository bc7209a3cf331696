// The tagged block in the settings record's reserved area at offset 2744: the time zone the
// stamps show the recording time in, and each stamp's placement relative to the picture. A
// record without the block (every file from before it) reads as "no zone" and absolute
// positions; a reader that does not know the block carries it along as reserved bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/time_zones.h"
#include "settings/app_settings.h"
#include "settings/placement.h"

namespace quarvix {

// The block as stored, little-endian like the rest of the record.
inline constexpr size_t kMaxTimeZoneNameUnits = kMaxTimeZoneIdLength + 1;

struct AnchorRecord {
  int32_t anchor;
  int32_t marginX;
  int32_t marginY;
  int32_t height;
};

struct ExtensionBlock {
  char magic[8];
  uint32_t version;
  int32_t zoneMode;
  char16_t zoneName[kMaxTimeZoneNameUnits];
  AnchorRecord anchors[2];  // date stamp, time stamp
};

inline constexpr char kExtensionMagic[8] = {'Z', 'o', 'n', 'e', 'A', 'n', 'c', 'h'};
inline constexpr uint32_t kExtensionVersion = 1;
inline constexpr size_t kExtensionOffset = 2744;

static_assert(sizeof(AnchorRecord) == 16);
static_assert(offsetof(ExtensionBlock, version) == 8);
static_assert(offsetof(ExtensionBlock, zoneMode) == 12);
static_assert(offsetof(ExtensionBlock, zoneName) == 16);
static_assert(offsetof(ExtensionBlock, anchors) == 144);
static_assert(sizeof(ExtensionBlock) == 176);
static_assert(offsetof(AppSettings, reserved2744) == kExtensionOffset);
static_assert(sizeof(ExtensionBlock) <= sizeof(AppSettings::reserved2744));

// Whether the record holds a block of this version (an unknown magic or version reads as none).
bool HasExtensionBlock(const AppSettings& settings);

// Takes the block out of the record (its bytes become zeros, as in a file from before it): the
// record then means "no zone" and absolute positions.
void RemoveExtensionBlock(AppSettings& settings);

// The record's zone choice; kNone without the block.
ZoneChoice ZoneChoiceOf(const AppSettings& settings);
// Stores a choice, adding the block when the record has none. False, with the record unchanged,
// when the zone is needed and is no zone of the tz database.
bool SetZoneChoice(AppSettings& settings, const ZoneChoice& choice);

// Stamp 0 is the date stamp, 1 the time stamp; absolute without the block.
AnchorPlacement AnchorOf(const AppSettings& settings, int stamp);
// Stores a placement, adding the block when the record has none. False, with the record
// unchanged, for an unknown anchor or a margin or height out of range.
bool SetAnchor(AppSettings& settings, int stamp, const AnchorPlacement& placement);

// What the placement arrows do to an anchored stamp: it moves `right` and `down` (hundredths of
// a percent of the picture's height, negative for left and up), which takes margin from the
// edges it approaches, within the margins' range. An absolute placement is returned unchanged.
AnchorPlacement MoveAnchoredStamp(const AnchorPlacement& placement, int32_t right, int32_t down);

// Part of SanitizeSettings: a block of this version gets every value out of range, and a zone
// that the tz database does not know, put back to its default. Returns the number of repairs.
int SanitizeExtensionBlock(AppSettings& settings);

}  // namespace quarvix
