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

namespace quarvix {

enum class ZoneMode : int32_t {
  kNone = 0,      // the movie header's UTC time plus the adjustment, as always
  kNamed = 1,     // a zone of the tz database
  kComputer = 2,  // this computer's zone at the time of stamping
  kFromFile = 3,  // the recording's own offset, else the zone named as fallback
  // Per file, the first that applies: the recording's own offset; the zone at the position of a
  // file whose maker writes UTC; such a file without a position in the fallback zone; any other
  // file as recorded, as kNone. A reader that predates it takes it for kNone.
  kAutomatic = 4,
};

struct ZoneChoice {
  ZoneMode mode = ZoneMode::kNone;
  // kNamed: the zone. kFromFile: the zone for a file without an offset of its own; empty means
  // UTC, as without a zone. kAutomatic: the zone for a UTC file without a position; empty means
  // this computer's zone. Unused by the other modes.
  std::string zone;

  bool operator==(const ZoneChoice&) const = default;
};

// The choice of a new configuration and of quarvix-cli without --tz or a project.
inline ZoneChoice DefaultZoneChoice() {
  return {ZoneMode::kAutomatic, ""};
}

enum class StampAnchor : int32_t {
  kAbsolute = 0,  // posX/posY and the point size, in output pixels
  kTopLeft = 1,
  kTopRight = 2,
  kBottomLeft = 3,
  kBottomRight = 4,
};

// Margins and text height in hundredths of a percent of the picture's height, or of its width
// when it stands upright: a phone's portrait clip gets the stamp of its landscape clips, and a
// long date still fits across it. Both margins count in that length, so a stamp sits the same
// number of pixels from either edge of its corner, and stamp and margins keep their
// proportions on every size and shape of picture.
inline constexpr int32_t kMaxMargin = 5000;
inline constexpr int32_t kDefaultMargin = 300;
inline constexpr int32_t kMinTextHeight = 100;
inline constexpr int32_t kMaxTextHeight = 5000;
inline constexpr int32_t kDefaultTextHeight = 500;

struct AnchorPlacement {
  StampAnchor anchor = StampAnchor::kAbsolute;
  int32_t marginX = kDefaultMargin;     // from the anchor's left or right edge
  int32_t marginY = kDefaultMargin;     // from its top or bottom edge
  int32_t height = kDefaultTextHeight;  // the font's em height

  bool operator==(const AnchorPlacement&) const = default;
};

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
