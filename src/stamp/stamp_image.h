// A rasterized stamp: a 16-bit mask of glyph coverage and outline levels, and the rectangle the
// stamp takes in the frame. The mask is reused from frame to frame, so its buffer only grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace quarvix {

// Mask values: 0 nothing, 1..255 glyph coverage, 1001..1005 outline levels 1..5 (1001 nearest
// the glyphs). Nothing else occurs.
inline constexpr uint16_t kMaxCoverage = 255;
inline constexpr uint16_t kOutlineLevel1 = 1001;
inline constexpr uint16_t kOutlineLevel5 = 1005;

struct StampImage {
  int32_t capacity = 0;  // bytes allocated for the mask
  int16_t stride = 0;    // elements per mask row
  int16_t ascentOffset = 0;
  int16_t width = 0;  // columns in use
  int16_t rows = 0;   // rows in use
  // The text's layout box with the outline ring, in mask rows: it starts at boxTop (above the
  // mask when the glyphs leave the box's top rows blank) and spans boxRows, whatever the ink of
  // this text. Its columns are the mask's. Anchored stamps are placed by it, so they keep still
  // when the text changes.
  int16_t boxTop = 0;
  int16_t boxRows = 0;
  int16_t left = 0;
  int16_t right = 0;
  int16_t top = 0;
  int16_t bottom = 0;
  std::unique_ptr<uint16_t[]> mask;

  bool HasMask() const { return mask != nullptr; }
  uint16_t At(int column, int row) const { return mask[size_t(row) * stride + column]; }

  // Makes room for `bytes` of mask; the buffer never shrinks. When memory is short the image
  // loses its mask (and reports false) instead of keeping a buffer that is too small.
  bool Reserve(size_t bytes) {
    if (mask && bytes <= size_t(capacity)) return true;
    mask.reset();
    capacity = 0;
    if (bytes > size_t(INT32_MAX)) return false;
    mask.reset(new (std::nothrow) uint16_t[(bytes + 1) / 2]);
    if (!mask) return false;
    capacity = int32_t(bytes);
    return true;
  }
};

}  // namespace quarvix
