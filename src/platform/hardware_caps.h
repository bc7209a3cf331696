// What a hardware back end's probe answers, in one vocabulary for every vendor: 0 (none found),
// kGpuDecode (it can decode) or kGpuDecode | kGpuEncode (it can also encode), with what it found
// or why it found nothing.
#pragma once

#include <cstdint>
#include <string>

namespace quarvix {

inline constexpr int kGpuDecode = 4;
inline constexpr int kGpuEncode = 8;

// The largest picture a device takes; 0 x 0 where its probe cannot tell.
struct PictureLimit {
  uint32_t width = 0;
  uint32_t height = 0;

  bool Known() const { return width != 0 && height != 0; }
  bool operator==(const PictureLimit&) const = default;
};

struct DeviceFinding {
  // kGpuDecode and/or kGpuEncode; 0 when nothing usable was found.
  int caps = 0;
  // For the user: the device, driver or runtime version and library path where the probe knows
  // them, or why nothing was found ("no NVIDIA driver library (libcuda.so.1) was found").
  std::string detail{};
  PictureLimit largestDecode{};
  PictureLimit largestEncode{};
};

}  // namespace quarvix
