// Copies between a Media SDK NV12 surface (pitch, crop rectangle, chroma interleaved) and the
// frame pool's tightly packed I420 pictures.
#pragma once

#include <mfxstructures.h>

#include <cstdint>

namespace quarvix {

// The surface's crop rectangle into an I420 picture of CropW x CropH. With `fullRange` the
// samples are brought to the limited range every later stage works in.
void Nv12ToI420(const mfxFrameSurface1& surface, uint8_t* out, bool fullRange);

// An I420 picture of the surface's CropW x CropH into its crop rectangle.
void I420ToNv12(const uint8_t* in, mfxFrameSurface1& surface);

}  // namespace quarvix
