// One video sample as a hardware decoder takes it: H.264 NAL units behind start codes (Annex B),
// parameter sets in front where the decoder needs them.
#pragma once

#include <cstdint>
#include <memory>

namespace quarvix {

// The decoder's input buffer holds this much; a sample that does not fit is refused.
inline constexpr int32_t kAccessUnitBytes = 6291456;

struct AccessUnit {
  // kAccessUnitBytes, allocated on first use and then handed on, never shrunk.
  std::unique_ptr<uint8_t[]> data;
  int32_t length = 0;
};

}  // namespace quarvix
