// NAL units of an H.264 picture in Annex B form (start-code separated), as hardware encoders
// deliver them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvix {

enum NalType : uint8_t { kNalSlice = 1, kNalIdrSlice = 5, kNalSps = 7, kNalPps = 8 };

struct NalUnit {
  const uint8_t* data = nullptr;  // from the NAL header on, start code excluded
  size_t size = 0;
  uint8_t type() const { return data[0] & 0x1F; }
  uint8_t refIdc() const { return (data[0] >> 5) & 3; }
};

// The NAL units of a picture; bytes before the first start code are ignored.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);

// The picture's sequence and picture parameter sets, each behind a 4-byte start code, in the
// order they appear; empty when it holds neither.
std::vector<uint8_t> ParameterSets(const uint8_t* data, size_t size);

// The payload of a NAL unit without its header byte and without emulation-prevention bytes.
std::vector<uint8_t> UnescapedPayload(const NalUnit& unit);

}  // namespace quarvix
