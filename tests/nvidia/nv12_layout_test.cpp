// The copies between NVIDIA's pitched NV12 surfaces and the frame pool's packed I420.
#include "nvidia/nv12_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "pipeline/frame_pool.h"

namespace quarvix {
namespace {

TEST(Nv12Layout, CopiesThePictureOutOfAWiderTallerSurfaceAndBack) {
  struct Case {
    uint32_t width, height, pitch, surfaceHeight;
  };
  // Odd sides come from a surface rounded up to even ones.
  const Case cases[] = {{16, 8, 16, 8}, {18, 6, 512, 6}, {17, 9, 256, 10}, {1, 1, 64, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const uint32_t chromaWidth = (c.width + 1) / 2, chromaHeight = (c.height + 1) / 2;
    std::vector<uint8_t> surface(size_t{c.pitch} * c.surfaceHeight * 3 / 2, 0xEE);
    // Luma (x, y) holds x + 3y; Cb and Cr of chroma (x, y) hold 100 + x + y and 200 - x - y.
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) surface[y * c.pitch + x] = uint8_t(x + 3 * y);
    for (uint32_t y = 0; y < chromaHeight; ++y) {
      for (uint32_t x = 0; x < chromaWidth; ++x) {
        surface[size_t{c.pitch} * c.surfaceHeight + y * c.pitch + 2 * x] = uint8_t(100 + x + y);
        surface[size_t{c.pitch} * c.surfaceHeight + y * c.pitch + 2 * x + 1] = uint8_t(200 - x - y);
      }
    }
    std::vector<uint8_t> i420(I420Size(c.width, c.height), 0);
    Nv12ToI420(surface.data(), c.pitch, c.surfaceHeight, c.width, c.height, i420.data());
    const uint8_t* u = i420.data() + size_t{c.width} * c.height;
    const uint8_t* v = u + size_t{chromaWidth} * chromaHeight;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) ASSERT_EQ(i420[y * c.width + x], uint8_t(x + 3 * y));
    for (uint32_t y = 0; y < chromaHeight; ++y) {
      for (uint32_t x = 0; x < chromaWidth; ++x) {
        ASSERT_EQ(u[y * chromaWidth + x], uint8_t(100 + x + y));
        ASSERT_EQ(v[y * chromaWidth + x], uint8_t(200 - x - y));
      }
    }
    // Back into a fresh surface: the picture's bytes come back, the padding stays untouched.
    std::vector<uint8_t> again(surface.size(), 0xEE);
    I420ToNv12(i420.data(), c.width, c.height, again.data(), c.pitch, c.surfaceHeight);
    for (uint32_t y = 0; y < c.surfaceHeight; ++y) {
      for (uint32_t x = 0; x < c.pitch; ++x) {
        const bool picture = x < c.width && y < c.height;
        ASSERT_EQ(again[y * c.pitch + x], picture ? surface[y * c.pitch + x] : 0xEE)
            << x << "," << y;
      }
    }
    const size_t chroma = size_t{c.pitch} * c.surfaceHeight;
    for (uint32_t y = 0; y < c.surfaceHeight / 2; ++y) {
      for (uint32_t x = 0; x < c.pitch; ++x) {
        const bool picture = x < 2 * chromaWidth && y < chromaHeight;
        ASSERT_EQ(again[chroma + y * c.pitch + x],
                  picture ? surface[chroma + y * c.pitch + x] : 0xEE)
            << "chroma " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace quarvix
