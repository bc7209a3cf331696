// Between the NVIDIA surfaces (NV12: luma rows of `pitch` bytes, then the interleaved Cb/Cr rows
// at pitch x surfaceHeight) and the frame pool's tightly packed I420.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvix {

// Copies the top-left width x height of the surface into I420 of that size. The surface must be
// at least the picture rounded up to even sides.
void Nv12ToI420(const uint8_t* nv12, size_t pitch, uint32_t surfaceHeight, uint32_t width,
                uint32_t height, uint8_t* i420);

// Writes a width x height I420 picture into the top-left of the surface.
void I420ToNv12(const uint8_t* i420, uint32_t width, uint32_t height, uint8_t* nv12, size_t pitch,
                uint32_t surfaceHeight);

}  // namespace quarvix
