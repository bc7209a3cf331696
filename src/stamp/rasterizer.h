// Turns a stamp text into a StampImage: anti-aliased glyph coverage rendered by Pango and Cairo
// at a fixed 96 dpi, lines at carriage returns, and the optional five-level outline. Each
// instance keeps its own font map, context and surface, so the stamp thread and the preview can
// rasterize at the same time, each with its own instance.
#pragma once

#include <memory>
#include <string_view>

#include "stamp/stamp_image.h"

namespace quarvix {

struct StampStyle;

// The widest mask a stamp may have, and the largest area ever rendered.
inline constexpr int kMaxStampColumns = 4096;
inline constexpr int kMaxStampRows = 2160;
// Border kept around the glyphs for the outline rings, on each side.
inline constexpr int kOutlineBorder = 5;

// What the layout measured for a text, in pixels.
struct TextMetrics {
  int width = 0;   // of the multi-line text box
  int height = 0;  // of the text box, capped at kMaxStampRows
  int ascent = 0;  // of the stamp's font
  int slantMargin = 0;
  int unknownGlyphs = 0;  // characters no installed font could draw
};

// The margin that keeps an italic overhang inside the image: ascent x 7/32 for italic fonts,
// ascent x 3/32 otherwise.
int SlantMargin(int ascent, bool italic);
// Em height in pixels for a size in tenths of a point at 96 dpi; a horizontal scale other than
// 1 scales the tenths first (truncated). At least 1 and at most kMaxStampRows.
int FontPixelSize(int pointSizeTenths, float horizontalScale);
// The scale for FontPixelSize that gives a font of `pointSizeTenths` an em height of `pixels`.
float ScaleForPixelSize(int pointSizeTenths, int pixels);
// Pango language tag of a stamp language index ("zh-cn", "ja", "ko", "de", ...).
const char* LanguageTag(int language);
// Grows the outline levels 1..5 around the glyphs of a mask whose width and rows already
// include the empty border.
void AddOutlineRings(StampImage& image);

class Rasterizer {
 public:
  Rasterizer();
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Redraws `image` for `text` with the stamp's font, size and outline, and sets its right and
  // bottom from left and top. False when memory ran short: the image is then left without a
  // mask and is not drawn until a later call succeeds.
  bool Rasterize(StampImage& image, std::string_view text, const StampStyle& stamp,
                 float horizontalScale, int language);
  // The layout Rasterize uses for this text.
  TextMetrics Measure(std::string_view text, const StampStyle& stamp, float horizontalScale,
                      int language);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarvix
