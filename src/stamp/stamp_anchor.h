// Where an anchored stamp goes and how large it is drawn: its font size and margins are shares
// of the picture's height (of its width when it stands upright), and its box is put into the
// anchor's corner by its rendered size, for every rotation of the stamp and of the video.
#pragma once

#include <cstdint>
#include <string>

namespace quarvix {

struct AnchorPlacement;
struct StampImage;

// 0, 90, 180 or 270; anything that is not a quarter turn counts as 0.
int QuarterTurns(int degrees);

// The em height in pixels of an anchored stamp on a W x H frame: its share of the picture's
// shorter side (the height of a landscape picture), at least 1.
int AnchoredFontPixels(const AnchorPlacement& placement, uint32_t width, uint32_t height);

// The position Blend takes (the mask's first element, in the displayed picture's coordinates)
// that puts the stamp's box, turned by the stamp's rotation, into the anchor's corner of the
// displayed picture with the margins (shares of its shorter side) between it and the edges: a
// bottom anchor puts the box's bottom edge at the bottom margin. For anchored placements only.
struct StampOrigin {
  int64_t x = 0;
  int64_t y = 0;
};
StampOrigin AnchoredOrigin(const StampImage& image, int stampRotation,
                           const AnchorPlacement& placement, uint32_t width, uint32_t height,
                           int videoRotation);

// "bottom left, 3 % margins, 5 % high", for the log.
std::string AnchorText(const AnchorPlacement& placement);

}  // namespace quarvix
