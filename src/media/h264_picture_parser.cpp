/*
 * Reads H.264 Annex B access units just far enough to give each picture its display order.
 * Sequence and picture parameter sets met in any call are stored by id in the sps_ and pps_
 * tables, and a slice is only read once the sets it names are stored. For POC type 0 the order is
 * the picture order count, carried across calls in prevPocMsb_ and prevPocLsb_; other types use a
 * running counter.
 */
#include "media/h264_picture_parser.h"

#include <vector>

#include "media/annex_b.h"

namespace quarvix {
namespace {

// Reads bits and Exp-Golomb codes from an unescaped payload; past the end it reads zeros and
// remembers that it ran out.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Bits come most significant first; past the end each read yields 0 and sets the flag, so
  // callers check once after a run of reads.
  uint32_t Bit() {
    if (position_ >= size_ * 8) {
      overrun_ = true;
      return 0;
    }
    const uint32_t bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return bit;
  }
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      if (++zeros > 31 || overrun_) {
        overrun_ = true;
        return 0;
      }
    }
    // The leading zeros n, the stop bit, then n bits: 00101 has n = 2 and suffix 01, giving 3 + 1
    // = 4. More than 31 zeros stops before the shift could reach 32.
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  int32_t Se() {
    const uint32_t code = Ue();
    // Odd codes map to positive values and even ones to negative: 1 gives 1, 2 gives -1, 3 gives
    // 2.
    return code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool overrun_ = false;
};

// Only the bit position matters: deltas are read until the next scale turns 0, and after that no
// more bits are consumed.
void SkipScalingList(BitReader& bits, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + bits.Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

void SkipHrd(BitReader& bits) {
  const uint32_t count = bits.Ue() + 1;
  bits.Bits(8);  // bit rate and buffer size scales
  for (uint32_t i = 0; i < count && i < 32; ++i) {
    bits.Ue();
    bits.Ue();
    bits.Bit();
  }
  bits.Bits(20);  // four 5-bit delay and length fields
}

// These are the profiles whose SPS carries chroma format, bit depths and scaling matrices before
// log2_max_frame_num.
bool HasChromaInfo(uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

void H264PictureParser::ReadSps(const uint8_t* payload, size_t size) {
  BitReader bits(payload, size);
  const uint32_t profile = bits.Bits(8);
  bits.Bits(16);  // constraint flags, level
  const uint32_t id = bits.Ue();
  if (id >= sps_.size()) return;
  Sps sps;
  if (HasChromaInfo(profile)) {
    const uint32_t chromaFormat = bits.Ue();
    if (chromaFormat == 3) sps.separateColourPlanes = bits.Bit() != 0;
    bits.Ue();   // luma bit depth
    bits.Ue();   // chroma bit depth
    bits.Bit();  // transform bypass
    if (bits.Bit()) {
      // There are eight lists, or twelve for 4:4:4; the first six are 4x4 (16 entries) and the
      // rest 8x8 (64).
      for (int i = 0; i < (chromaFormat != 3 ? 8 : 12); ++i)
        if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
    }
  }
  sps.log2MaxFrameNum = static_cast<int>(bits.Ue()) + 4;
  sps.pocType = static_cast<int>(bits.Ue());
  if (sps.pocType == 0) {
    sps.log2MaxPocLsb = static_cast<int>(bits.Ue()) + 4;
  } else if (sps.pocType == 1) {
    bits.Bit();
    bits.Se();
    bits.Se();
    const uint32_t cycle = bits.Ue();
    for (uint32_t i = 0; i < cycle && i < 256; ++i) bits.Se();
  }
  bits.Ue();   // reference frames
  bits.Bit();  // gaps allowed
  bits.Ue();   // width in macroblocks
  bits.Ue();   // height in map units
  sps.frameMbsOnly = bits.Bit() != 0;
  if (!sps.frameMbsOnly) bits.Bit();
  bits.Bit();  // direct 8x8 inference
  if (bits.Bit()) {
    for (int i = 0; i < 4; ++i) bits.Ue();  // cropping
  }
  // A set that overran or holds values out of range is not stored; the limits keep the later reads
  // and shifts by these widths to 16 bits.
  if (bits.overrun() || sps.pocType > 2 || sps.log2MaxFrameNum > 16 || sps.log2MaxPocLsb > 16)
    return;
  // Streams shown in decoding order need no reordering at all; Baseline has no B slices.
  if (sps.pocType != 0 || profile == 66) sps.reorderDepth = 0;
  // The VUI is walked only to reach max_num_reorder_frames in the bitstream restriction.
  if (bits.Bit()) {                                        // VUI
    if (bits.Bit() && bits.Bits(8) == 255) bits.Bits(32);  // aspect ratio
    if (bits.Bit()) bits.Bit();                            // overscan
    if (bits.Bit()) {                                      // video signal type
      bits.Bits(4);
      if (bits.Bit()) bits.Bits(24);
    }
    if (bits.Bit()) {  // chroma location
      bits.Ue();
      bits.Ue();
    }
    if (bits.Bit()) {  // timing
      bits.Bits(32);
      bits.Bits(32);
      bits.Bit();
    }
    const bool nalHrd = bits.Bit() != 0;
    if (nalHrd) SkipHrd(bits);
    const bool vclHrd = bits.Bit() != 0;
    if (vclHrd) SkipHrd(bits);
    if (nalHrd || vclHrd) bits.Bit();  // low delay
    bits.Bit();                        // picture structure
    if (bits.Bit()) {                  // bitstream restriction
      bits.Bit();
      for (int i = 0; i < 4; ++i) bits.Ue();
      const uint32_t reorder = bits.Ue();
      bits.Ue();
      if (!bits.overrun() && reorder <= 16) sps.reorderDepth = static_cast<int>(reorder);
    }
  }
  sps.valid = true;
  sps_[id] = sps;
}

void H264PictureParser::ReadPps(const uint8_t* payload, size_t size) {
  BitReader bits(payload, size);
  const uint32_t id = bits.Ue();
  const uint32_t spsId = bits.Ue();
  if (id >= pps_.size() || spsId >= sps_.size()) return;
  Pps pps;
  bits.Bit();  // entropy coding mode
  pps.bottomFieldPocPresent = bits.Bit() != 0;
  pps.spsId = static_cast<int>(spsId);
  // A set that overran is still stored, marked invalid, so slices naming its id fail until a good
  // one arrives.
  pps.valid = !bits.overrun();
  pps_[id] = pps;
}

// Parameter sets earlier in the same unit are stored before its slice is read; the first slice
// decides the result, and a unit with no slice gives false.
bool H264PictureParser::Parse(const uint8_t* data, size_t size, PictureInfo& out) {
  for (const NalUnit& unit : SplitAnnexB(data, size)) {
    const uint8_t type = unit.type();
    if (type == kNalSps || type == kNalPps) {
      const std::vector<uint8_t> payload = UnescapedPayload(unit);
      if (type == kNalSps)
        ReadSps(payload.data(), payload.size());
      else
        ReadPps(payload.data(), payload.size());
      continue;
    }
    if (type != kNalSlice && type != kNalIdrSlice) continue;

    const std::vector<uint8_t> payload = UnescapedPayload(unit);
    BitReader bits(payload.data(), payload.size());
    bits.Ue();  // first macroblock
    bits.Ue();  // slice type
    const uint32_t ppsId = bits.Ue();
    if (ppsId >= pps_.size() || !pps_[ppsId].valid) return false;
    const Pps& pps = pps_[ppsId];
    const Sps& sps = sps_[pps.spsId];
    if (!sps.valid) return false;
    if (sps.separateColourPlanes) bits.Bits(2);
    bits.Bits(sps.log2MaxFrameNum);
    bool fieldPicture = false;
    if (!sps.frameMbsOnly) {
      fieldPicture = bits.Bit() != 0;
      if (fieldPicture) bits.Bit();
    }
    out.idr = type == kNalIdrSlice;
    out.reorderDepth = sps.reorderDepth;
    if (out.idr) bits.Ue();  // IDR picture id
    // POC types 1 and 2 are not worked out: the order is a counter that runs on across calls.
    if (sps.pocType != 0) {
      out.order = decodeCounter_++;
      return !bits.overrun();
    }
    const int64_t lsb = bits.Bits(sps.log2MaxPocLsb);
    const int64_t bottomDelta = pps.bottomFieldPocPresent && !fieldPicture ? bits.Se() : 0;
    if (bits.overrun()) return false;
    if (out.idr) {
      prevPocMsb_ = 0;
      prevPocLsb_ = 0;
    }
    const int64_t maxLsb = int64_t{1} << sps.log2MaxPocLsb;
    int64_t msb = prevPocMsb_;
    // The MSB moves by one LSB period when the LSB wraps. With maxLsb 16, previous MSB 0, previous
    // LSB 14 and new LSB 2, 14 - 2 = 12 is at least 8, so msb becomes 16 and the order is 18.
    if (lsb < prevPocLsb_ && prevPocLsb_ - lsb >= maxLsb / 2)
      msb += maxLsb;
    else if (lsb > prevPocLsb_ && lsb - prevPocLsb_ > maxLsb / 2)
      msb -= maxLsb;
    const int64_t top = msb + lsb;
    // With field POCs, the earlier of top and bottom is the frame's order.
    out.order = bottomDelta < 0 ? top + bottomDelta : top;
    // Only reference pictures become the base for the next MSB, as H.264 requires.
    if (unit.refIdc() != 0) {
      prevPocMsb_ = msb;
      prevPocLsb_ = lsb;
    }
    return true;
  }
  return false;
}

}  // namespace quarvix
