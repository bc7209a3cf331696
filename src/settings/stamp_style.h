// One stamp's style as the layers that draw it read it: plain values, the font family in UTF-8.
// The record's Windows font layout stays in settings/ and is turned into this in one place,
// StampStyleFrom.
#pragma once

#include <cstdint>
#include <string>

namespace quarvix {

struct StampStyle {
  bool enabled = false;
  // Index into the stamp's format table; 0 is the custom format.
  int32_t formatIndex = 0;
  // What the custom format shows besides its own kind, so the stamp is redrawn when that changes.
  bool customHasDate = false;
  bool customHasTime = false;
  bool uppercase = false;

  // The font: empty family for the default face; weight 100..1000, 0 for normal.
  std::string family;
  int32_t weight = 0;
  bool italic = false;
  int32_t pointSizeTenths = 0;

  // The top left corner where the stamp is placed at an absolute position.
  uint32_t posX = 0;
  uint32_t posY = 0;
  // The outline mode as stored (0 none); brightness of the glyphs and the outline (0..255).
  int32_t outline = 0;
  int32_t fontBrightness = 0;
  int32_t outlineBrightness = 0;
  // Percent of the stamp's weight given to the picture behind it.
  int32_t transparency = 0;
  // Degrees, a multiple of 90.
  int32_t rotation = 0;

  // When the stamp shows (see stamp/stamp_schedule.h).
  int32_t scheduleMode = 0;
  uint32_t sceneOnSeconds = 0;
  uint32_t sceneThreshold = 0;
  uint32_t dateOnSeconds = 0;
  uint32_t periodOnSeconds = 0;
  uint32_t periodSeconds = 0;
  bool fadeEnabled = false;
  uint32_t fadeSeconds = 0;
  bool delayEnabled = false;
  uint32_t delaySeconds = 0;

  bool operator==(const StampStyle&) const = default;
};

}  // namespace quarvix
