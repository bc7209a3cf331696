/*
 * Converts between a pitched NV12 surface and tightly packed I420, in both directions. Luma is
 * copied row by row because the surface pitch can exceed the picture width. The chroma plane
 * starts at pitch x surfaceHeight, not after `height` rows. Each interleaved Cb/Cr row is split
 * into separate U and V planes, or built back from them, at half size rounded up.
 */
#include "nvidia/nv12_layout.h"

#include <cstring>

namespace quarvix {

void Nv12ToI420(const uint8_t* nv12, size_t pitch, uint32_t surfaceHeight, uint32_t width,
                uint32_t height, uint8_t* i420) {
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(i420 + size_t{y} * width, nv12 + y * pitch, width);
  // Rounding up covers odd sides. For 5 x 3: chroma is 3 x 2, U starts at byte 15, V at 21, and
  // the I420 buffer ends at 27. Each chroma row then reads bytes 0..5, so the surface must be 6
  // wide.
  const uint32_t chromaWidth = (width + 1) / 2;
  const uint32_t chromaHeight = (height + 1) / 2;
  // Chroma begins after the whole allocated surface height. With pitch 512 and surfaceHeight 1088
  // this is byte 557056, even for a 1080-row picture.
  const uint8_t* chroma = nv12 + pitch * surfaceHeight;
  uint8_t* u = i420 + size_t{width} * height;
  uint8_t* v = u + size_t{chromaWidth} * chromaHeight;
  for (uint32_t y = 0; y < chromaHeight; ++y) {
    const uint8_t* row = chroma + y * pitch;
    for (uint32_t x = 0; x < chromaWidth; ++x) {
      u[size_t{y} * chromaWidth + x] = row[2 * x];
      v[size_t{y} * chromaWidth + x] = row[2 * x + 1];
    }
  }
}

void I420ToNv12(const uint8_t* i420, uint32_t width, uint32_t height, uint8_t* nv12, size_t pitch,
                uint32_t surfaceHeight) {
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(nv12 + y * pitch, i420 + size_t{y} * width, width);
  const uint32_t chromaWidth = (width + 1) / 2;
  const uint32_t chromaHeight = (height + 1) / 2;
  uint8_t* chroma = nv12 + pitch * surfaceHeight;
  const uint8_t* u = i420 + size_t{width} * height;
  const uint8_t* v = u + size_t{chromaWidth} * chromaHeight;
  for (uint32_t y = 0; y < chromaHeight; ++y) {
    uint8_t* row = chroma + y * pitch;
    for (uint32_t x = 0; x < chromaWidth; ++x) {
      // Even bytes take Cb from U and odd bytes take Cr from V, the reverse of the split in
      // Nv12ToI420.
      row[2 * x] = u[size_t{y} * chromaWidth + x];
      row[2 * x + 1] = v[size_t{y} * chromaWidth + x];
    }
  }
}

}  // namespace quarvix
