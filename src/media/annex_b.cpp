/*
 * Splits Annex B byte streams into NAL units that point into the caller's buffer, collects their
 * SPS and PPS, and strips emulation-prevention bytes from a unit's payload.
 */
#include "media/annex_b.h"

namespace quarvix {

std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t start = 0;  // 0 until the first start code is seen
  bool inUnit = false;
  size_t i = 0;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (inUnit) {
        size_t end = i;
        // Zeros before a start code belong to it (a 4-byte start code or trailing zeros).
        while (end > start && data[end - 1] == 0) --end;
        // A unit left empty by that stripping, as between two start codes back to back, is
        // dropped.
        if (end > start) units.push_back(NalUnit{data + start, end - start});
      }
      i += 3;
      start = i;
      inUnit = true;
    } else {
      ++i;
    }
  }
  // The last unit runs to the end of the buffer, trailing zeros included.
  if (inUnit && size > start) units.push_back(NalUnit{data + start, size - start});
  return units;
}

std::vector<uint8_t> ParameterSets(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  for (const NalUnit& unit : SplitAnnexB(data, size)) {
    if (unit.type() != kNalSps && unit.type() != kNalPps) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.data, unit.data + unit.size);
  }
  return out;
}

std::vector<uint8_t> UnescapedPayload(const NalUnit& unit) {
  std::vector<uint8_t> out;
  out.reserve(unit.size);
  int zeros = 0;
  for (size_t i = 1; i < unit.size; ++i) {
    const uint8_t byte = unit.data[i];
    // In 00 00 03 the 03 is dropped and the zero count restarts, so 00 00 03 00 00 03 loses both
    // escapes.
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

}  // namespace quarvix
