/*
 * Converts between the Media SDK's NV12 surfaces and packed I420 buffers. Both directions find the
 * crop rectangle through the surface's split pitch, copy CropW luma bytes per row, and split or
 * join the interleaved chroma pairs into U and V planes of (CropW+1)/2 by (CropH+1)/2. Only
 * NV12-to-I420 can remap samples, through byte tables built once on first use.
 */
#include "quicksync/nv12_copy.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace quarvix {
namespace {

// The pitch is stored in two 16-bit halves; a pitch of 2048 has PitchHigh 0 and PitchLow 2048.
size_t Pitch(const mfxFrameData& data) {
  return (size_t{data.PitchHigh} << 16) | data.PitchLow;
}

// Full range (0..255) to limited range: luma 16..235, chroma 16..240 around 128.
struct RangeTables {
  std::array<uint8_t, 256> luma;
  std::array<uint8_t, 256> chroma;
  RangeTables() {
    for (int v = 0; v < 256; ++v) {
      // Rounds to nearest: 0 gives 16, and 255 gives 16 + (55845 + 127) / 255 = 235.
      luma[v] = static_cast<uint8_t>(16 + (v * 219 + 127) / 255);
      // The ±127 rounds away from 128 on both sides because integer division truncates toward
      // zero: 0 gives 128 - 28799 / 255 = 16, 255 gives 240, and 128 stays 128.
      const int c = 128 + ((v - 128) * 224 + (v >= 128 ? 127 : -127)) / 255;
      chroma[v] = static_cast<uint8_t>(c);
    }
  }
};

// A null table means a plain copy, which is what the limited-range case uses.
void CopyRow(const uint8_t* from, uint8_t* to, size_t count, const uint8_t* table) {
  if (!table) {
    std::memcpy(to, from, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) to[i] = table[from[i]];
}

}  // namespace

void Nv12ToI420(const mfxFrameSurface1& surface, uint8_t* out, bool fullRange) {
  static const RangeTables kTables;
  const mfxFrameInfo& info = surface.Info;
  const mfxFrameData& data = surface.Data;
  const size_t pitch = Pitch(data);
  const size_t width = info.CropW;
  const size_t height = info.CropH;
  // Odd crops round chroma up: a width of 1921 has 961 chroma columns.
  const size_t chromaWidth = (width + 1) / 2;
  const size_t chromaHeight = (height + 1) / 2;
  const uint8_t* lumaTable = fullRange ? kTables.luma.data() : nullptr;
  const uint8_t* chromaTable = fullRange ? kTables.chroma.data() : nullptr;

  const uint8_t* y = data.Y + info.CropY * pitch + info.CropX;
  for (size_t row = 0; row < height; ++row)
    CopyRow(y + row * pitch, out + row * width, width, lumaTable);
  // The output is Y of width x height, then U, then V, each chroma plane chromaWidth x
  // chromaHeight with no padding between rows.
  uint8_t* u = out + width * height;
  uint8_t* v = u + chromaWidth * chromaHeight;
  // The chroma rows of the crop rectangle: half its top, and its left edge in bytes (each
  // interleaved pair covers two luma columns).
  const uint8_t* uv = data.UV + (info.CropY / 2) * pitch + (info.CropX & ~1u);
  for (size_t row = 0; row < chromaHeight; ++row) {
    const uint8_t* pairs = uv + row * pitch;
    uint8_t* uRow = u + row * chromaWidth;
    uint8_t* vRow = v + row * chromaWidth;
    for (size_t k = 0; k < chromaWidth; ++k) {
      uRow[k] = chromaTable ? chromaTable[pairs[2 * k]] : pairs[2 * k];
      vRow[k] = chromaTable ? chromaTable[pairs[2 * k + 1]] : pairs[2 * k + 1];
    }
  }
}

void I420ToNv12(const uint8_t* in, mfxFrameSurface1& surface) {
  const mfxFrameInfo& info = surface.Info;
  mfxFrameData& data = surface.Data;
  const size_t pitch = Pitch(data);
  const size_t width = info.CropW;
  const size_t height = info.CropH;
  const size_t chromaWidth = (width + 1) / 2;
  const size_t chromaHeight = (height + 1) / 2;

  uint8_t* y = data.Y + info.CropY * pitch + info.CropX;
  for (size_t row = 0; row < height; ++row) std::memcpy(y + row * pitch, in + row * width, width);
  const uint8_t* u = in + width * height;
  const uint8_t* v = u + chromaWidth * chromaHeight;
  // Uses the same crop addressing as the reverse copy; samples go in unchanged, with no range
  // conversion.
  uint8_t* uv = data.UV + (info.CropY / 2) * pitch + (info.CropX & ~1u);
  for (size_t row = 0; row < chromaHeight; ++row) {
    uint8_t* pairs = uv + row * pitch;
    const uint8_t* uRow = u + row * chromaWidth;
    const uint8_t* vRow = v + row * chromaWidth;
    for (size_t k = 0; k < chromaWidth; ++k) {
      pairs[2 * k] = uRow[k];
      pairs[2 * k + 1] = vRow[k];
    }
  }
}

}  // namespace quarvix
