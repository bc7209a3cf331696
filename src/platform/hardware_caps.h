// What a hardware back end's probe answers, in one vocabulary for every vendor: 0 (none found),
// kGpuDecode (it can decode) or kGpuDecode | kGpuEncode (it can also encode).
#pragma once

#include <functional>

namespace quarvix {

inline constexpr int kGpuDecode = 4;
inline constexpr int kGpuEncode = 8;

// The probes a front end shows the user (Preferences). A missing probe counts as "no such
// hardware".
struct BackEndProbes {
  std::function<int()> gpuCaps;     // 0, kGpuDecode or kGpuDecode | kGpuEncode (NVIDIA)
  std::function<bool()> quickSync;  // an Intel hardware session can be opened
};

}  // namespace quarvix
