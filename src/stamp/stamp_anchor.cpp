#include "stamp/stamp_anchor.h"

#include <algorithm>
#include <cstdio>

#include "settings/placement.h"
#include "stamp/stamp_image.h"

namespace quarvix {
namespace {

constexpr int64_t kWholeShare = 10000;  // hundredths of a percent

int64_t Share(int32_t hundredthsOfPercent, int64_t of) {
  return (int64_t{hundredthsOfPercent} * of + kWholeShare / 2) / kWholeShare;
}

// The length the shares are taken of: the picture's height, or its width when it stands
// upright. A phone's portrait clip then gets the stamp of its landscape clips, pixel for pixel,
// and a long date still fits across it.
int64_t Reference(uint32_t width, uint32_t height) {
  return std::min(width, height);
}

// The displayed picture as Blend addresses it: the coordinates that land inside the W x H frame
// once its display rotation is taken back.
struct DisplayBounds {
  int64_t left, top, right, bottom;
};

DisplayBounds BoundsOf(uint32_t width, uint32_t height, int videoRotation) {
  const int64_t w = width;
  const int64_t h = height;
  switch (QuarterTurns(videoRotation)) {
    case 90:
      return {1, 0, h, w - 1};
    case 180:
      return {1, 1, w, h};
    case 270:
      return {0, 1, h - 1, w};
    default:
      return {0, 0, w - 1, h - 1};
  }
}

std::string Percent(int32_t hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number + " %";
}

}  // namespace

int QuarterTurns(int degrees) {
  degrees %= 360;
  if (degrees < 0) degrees += 360;
  return degrees % 90 == 0 ? degrees : 0;
}

int AnchoredFontPixels(const AnchorPlacement& placement, uint32_t width, uint32_t height) {
  return static_cast<int>(
      std::clamp<int64_t>(Share(placement.height, Reference(width, height)), 1, 1 << 16));
}

StampOrigin AnchoredOrigin(const StampImage& image, int stampRotation,
                           const AnchorPlacement& placement, uint32_t width, uint32_t height,
                           int videoRotation) {
  // Element (u, v) of the mask lies at (x + u*cu + v*cv, y + u*ru + v*rv) of the displayed
  // picture, as Blend draws it.
  int cu = 1, cv = 0, ru = 0, rv = 1;
  switch (QuarterTurns(stampRotation)) {
    case 90:  // reading upwards
      cu = 0, cv = 1, ru = -1, rv = 0;
      break;
    case 180:
      cu = -1, cv = 0, ru = 0, rv = -1;
      break;
    case 270:  // reading downwards
      cu = 0, cv = -1, ru = 1, rv = 0;
      break;
  }
  const int64_t lastU = std::max(image.width - 1, 0);
  const int64_t firstV = image.boxTop;
  const int64_t lastV = image.boxTop + std::max(image.boxRows - 1, 0);
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (int64_t u : {int64_t{0}, lastU}) {
    for (int64_t v : {firstV, lastV}) {
      const int64_t dx = u * cu + v * cv;
      const int64_t dy = u * ru + v * rv;
      minX = first ? dx : std::min(minX, dx);
      maxX = first ? dx : std::max(maxX, dx);
      minY = first ? dy : std::min(minY, dy);
      maxY = first ? dy : std::max(maxY, dy);
      first = false;
    }
  }

  const DisplayBounds bounds = BoundsOf(width, height, videoRotation);
  const int64_t marginX = Share(placement.marginX, Reference(width, height));
  const int64_t marginY = Share(placement.marginY, Reference(width, height));
  const bool right =
      placement.anchor == StampAnchor::kTopRight || placement.anchor == StampAnchor::kBottomRight;
  const bool bottom =
      placement.anchor == StampAnchor::kBottomLeft || placement.anchor == StampAnchor::kBottomRight;
  StampOrigin origin;
  origin.x = right ? bounds.right - marginX - maxX : bounds.left + marginX - minX;
  origin.y = bottom ? bounds.bottom - marginY - maxY : bounds.top + marginY - minY;
  return origin;
}

std::string AnchorText(const AnchorPlacement& placement) {
  const char* corner = "absolute";
  switch (placement.anchor) {
    case StampAnchor::kTopLeft:
      corner = "top left";
      break;
    case StampAnchor::kTopRight:
      corner = "top right";
      break;
    case StampAnchor::kBottomLeft:
      corner = "bottom left";
      break;
    case StampAnchor::kBottomRight:
      corner = "bottom right";
      break;
    case StampAnchor::kAbsolute:
      break;
  }
  const std::string margins =
      placement.marginX == placement.marginY
          ? Percent(placement.marginX) + " margins"
          : Percent(placement.marginX) + " and " + Percent(placement.marginY) + " margins";
  return std::string(corner) + ", " + margins + ", " + Percent(placement.height) + " high";
}

}  // namespace quarvix
