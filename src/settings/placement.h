// The time zone the stamps show the recording time in, and each stamp's placement relative to
// the picture: plain values, as the settings record's tagged block holds them
// (settings/extension_block.h) and as a job takes them.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace quarvix
