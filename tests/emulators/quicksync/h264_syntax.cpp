/*
 * Reads H.264 Annex B streams: SplitNals cuts a buffer at its start codes, StartsAccessUnit uses a
 * unit's header and first slice bit to find where pictures begin, and ParseSps removes emulation
 * prevention bytes and walks a sequence parameter set with a bit reader that yields zeros past the
 * end. Skipped syntax elements are still read one by one in the standard's order, since one missed
 * bit shifts every field read after it.
 */
#include "h264_syntax.h"

#include <algorithm>

namespace mfxemu {
namespace {

// Reads bits most significant first; past the last byte it yields 0 bits and latches overrun(), so
// a truncated unit parses to zeros and is rejected once, at the end of ParseSps, instead of at
// each field.
class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> rbsp) : bytes_(std::move(rbsp)) {}
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint32_t Bit() {
    if (position_ >= bytes_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    const uint32_t bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return bit;
  }
  // Exp-Golomb ue(v): leading zeros, then that many more bits; bits 011 give zeros=1, then 1, so
  // (2-1)+1 = 2. A run of 32 zeros counts as overrun, which keeps the shift within 32 bits.
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0 && !overrun_ && zeros < 32) ++zeros;
    if (zeros >= 32) {
      overrun_ = true;
      return 0;
    }
    return (1u << zeros) - 1 + Bits(zeros);
  }
  int32_t Se() {
    const uint32_t code = Ue();
    return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  bool overrun() const { return overrun_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

// A 0x03 after two zero bytes is dropped and the zero count restarts, so 00 00 03 01 becomes 00 00
// 01.
std::vector<uint8_t> Unescape(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

// delta_scale is read only while nextScale is nonzero, so a list may consume fewer fields than
// entries; size is 16 for 4x4 lists and 64 for 8x8.
void SkipScalingList(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + r.Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// Consumes cpb_cnt_minus1, the two 4-bit scales, three fields per CPB (at most 32 CPBs), then the
// four 5-bit lengths as one 20-bit read.
void SkipHrd(BitReader& r) {
  const uint32_t count = r.Ue() + 1;
  r.Bits(8);
  for (uint32_t i = 0; i < count && i < 32; ++i) {
    r.Ue();
    r.Ue();
    r.Bit();
  }
  r.Bits(20);
}

}  // namespace

std::vector<Nal> SplitNals(const uint8_t* data, size_t size, size_t* leading) {
  std::vector<Nal> nals;
  size_t i = 0;
  // The 3-byte form is tried first; on 00 00 00 01 it fails at the third byte and the 4-byte form
  // matches, so that zero belongs to the start code and not to the end of the previous unit.
  const auto startCodeAt = [&](size_t at, size_t& length) {
    if (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
      length = 3;
      return true;
    }
    if (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 &&
        data[at + 3] == 1) {
      length = 4;
      return true;
    }
    return false;
  };
  size_t length = 0;
  while (i < size && !startCodeAt(i, length)) ++i;
  if (leading) *leading = i;
  while (i < size) {
    Nal nal;
    nal.start = i;
    nal.payload = i + length;
    size_t j = nal.payload;
    size_t next = 0;
    while (j < size && !startCodeAt(j, next)) ++j;
    nal.end = j;
    nals.push_back(nal);
    i = j;
    length = next;
  }
  return nals;
}

bool StartsAccessUnit(const uint8_t* data, const Nal& nal) {
  if (nal.payload >= nal.end) return false;
  const int type = data[nal.payload] & 0x1F;
  if (type == 9 || type == 7 || type == 8 || type == 6 || (type >= 14 && type <= 18)) return true;
  if (!IsVcl(type)) return false;
  // first_mb_in_slice == 0: the first bit after the header is 1 (ue(v) of 0).
  return nal.payload + 1 < nal.end && (data[nal.payload + 1] & 0x80) != 0;
}

// An explicit max_dec_frame_buffering wins, raised to at least 1. Otherwise MaxDpbMbs over the
// frame's macroblocks, clamped to 1..16: level 40 at 1920x1088 gives 32768 / (120*68 = 8160) = 4.
// An unlisted level uses 184320.
int Sps::DpbFrames() const {
  if (maxDecFrameBuffering >= 0) return std::max(maxDecFrameBuffering, 1);
  // Table A-1's MaxDpbMbs by level_idc.
  static const struct {
    int level;
    int maxDpbMbs;
  } kLevels[] = {{9, 396},     {10, 396},    {11, 900},    {12, 2376},   {13, 2376},
                 {20, 2376},   {21, 4752},   {22, 8100},   {30, 8100},   {31, 18000},
                 {32, 20480},  {40, 32768},  {41, 32768},  {42, 34816},  {50, 110400},
                 {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320}};
  int maxDpbMbs = 184320;
  for (const auto& l : kLevels)
    if (l.level == level) maxDpbMbs = l.maxDpbMbs;
  // Without frame_mbs_only a map unit spans two macroblock rows.
  const int frameMbs = std::max(1, widthMbs * heightMapUnits * (frameMbsOnly ? 1 : 2));
  return std::clamp(maxDpbMbs / frameMbs, 1, 16);
}

Sps ParseSps(const uint8_t* nal, size_t size) {
  Sps sps;
  if (size < 4 || (nal[0] & 0x1F) != 7) return sps;
  sps.bytes.assign(nal, nal + size);
  BitReader r(Unescape(nal + 1, size - 1));
  sps.profile = static_cast<int>(r.Bits(8));
  r.Bits(8);
  sps.level = static_cast<int>(r.Bits(8));
  r.Ue();  // seq_parameter_set_id
  static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  // Only these profiles carry chroma format, bit depth and scaling lists; the others keep the
  // defaults 4:2:0 and 8 bits.
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), sps.profile) !=
      std::end(kHighProfiles)) {
    sps.chromaFormat = static_cast<int>(r.Ue());
    if (sps.chromaFormat == 3) r.Bit();
    sps.bitDepth = 8 + static_cast<int>(r.Ue());
    r.Ue();
    r.Bit();
    if (r.Bit()) {
      for (int i = 0; i < (sps.chromaFormat != 3 ? 8 : 12); ++i)
        if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
    }
  }
  r.Ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    for (uint32_t i = 0; i < cycle && i < 256; ++i) r.Se();
  }
  sps.maxRefFrames = static_cast<int>(r.Ue());
  r.Bit();
  sps.widthMbs = static_cast<int>(r.Ue()) + 1;
  sps.heightMapUnits = static_cast<int>(r.Ue()) + 1;
  sps.frameMbsOnly = r.Bit() != 0;
  if (!sps.frameMbsOnly) r.Bit();
  r.Bit();
  if (r.Bit()) {
    // Offsets come in chroma units: for 4:2:0 progressive, a frame_crop_bottom_offset of 4 removes
    // 8 luma rows, 1088 to 1080.
    const int cropUnitX = sps.chromaFormat == 1 || sps.chromaFormat == 2 ? 2 : 1;
    const int cropUnitY = (sps.chromaFormat == 1 ? 2 : 1) * (sps.frameMbsOnly ? 1 : 2);
    sps.cropLeft = static_cast<int>(r.Ue()) * cropUnitX;
    sps.cropRight = static_cast<int>(r.Ue()) * cropUnitX;
    sps.cropTop = static_cast<int>(r.Ue()) * cropUnitY;
    sps.cropBottom = static_cast<int>(r.Ue()) * cropUnitY;
  }
  if (r.Bit()) {  // vui_parameters_present_flag
    if (r.Bit()) {
      const uint32_t idc = r.Bits(8);
      static const int kSar[][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
      // 255 carries an explicit SAR; 1 to 16 index the table, 0 gives 0:0, and 17 to 254 leave the
      // SAR unset.
      if (idc == 255) {
        sps.sarWidth = static_cast<int>(r.Bits(16));
        sps.sarHeight = static_cast<int>(r.Bits(16));
      } else if (idc < 17) {
        sps.sarWidth = kSar[idc][0];
        sps.sarHeight = kSar[idc][1];
      }
    }
    if (r.Bit()) r.Bit();  // overscan
    if (r.Bit()) {         // video_signal_type_present_flag
      r.Bits(3);
      sps.fullRange = r.Bit() != 0;
      if (r.Bit()) {
        sps.colourDescribed = true;
        sps.primaries = static_cast<int>(r.Bits(8));
        sps.transfer = static_cast<int>(r.Bits(8));
        sps.matrix = static_cast<int>(r.Bits(8));
      }
    }
    if (r.Bit()) {  // chroma location
      r.Ue();
      r.Ue();
    }
    if (r.Bit()) {  // timing
      sps.unitsInTick = r.Bits(32);
      sps.timeScale = r.Bits(32);
      r.Bit();
    }
    const bool nalHrd = r.Bit() != 0;
    if (nalHrd) SkipHrd(r);
    const bool vclHrd = r.Bit() != 0;
    if (vclHrd) SkipHrd(r);
    if (nalHrd || vclHrd) r.Bit();
    r.Bit();        // pic_struct_present_flag
    if (r.Bit()) {  // bitstream_restriction_flag
      r.Bit();
      r.Ue();
      r.Ue();
      r.Ue();
      r.Ue();
      r.Ue();  // max_num_reorder_frames
      sps.maxDecFrameBuffering = static_cast<int>(r.Ue());
    }
  }
  // Fields read past the end came back as zeros, so any overrun invalidates the whole SPS.
  sps.valid = !r.overrun() && sps.widthMbs > 0 && sps.heightMapUnits > 0;
  return sps;
}

}  // namespace mfxemu
