// What the emulated runtime reads of an H.264 Annex B stream: where NAL units lie, where one
// access unit ends and the next begins, and the sequence parameter set's fields that decide the
// frame info and the surfaces a decoder needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mfxemu {

struct Nal {
  size_t start = 0;    // of the start code
  size_t payload = 0;  // first byte after the start code (the NAL header)
  size_t end = 0;      // one past the last byte
};

inline int NalType(const uint8_t* data, const Nal& nal) {
  return nal.payload < nal.end ? data[nal.payload] & 0x1F : -1;
}

// The NAL units of data[0, size); bytes before the first start code are not part of any.
std::vector<Nal> SplitNals(const uint8_t* data, size_t size, size_t* leading = nullptr);

inline bool IsVcl(int type) {
  return type == 1 || type == 5;
}

// Whether NAL `nal` begins a new access unit when the one being gathered already has a picture
// (H.264 7.4.1.2.3: a delimiter, parameter set, SEI or reserved unit, or the first slice of a
// new picture).
bool StartsAccessUnit(const uint8_t* data, const Nal& nal);

struct Sps {
  bool valid = false;
  int profile = 0;
  int level = 0;
  int chromaFormat = 1;
  int bitDepth = 8;
  int maxRefFrames = 0;
  bool frameMbsOnly = true;
  int widthMbs = 0;
  int heightMapUnits = 0;
  int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;  // in luma samples
  int sarWidth = 0, sarHeight = 0;
  bool fullRange = false;
  bool colourDescribed = false;
  int primaries = 2, transfer = 2, matrix = 2;
  uint32_t unitsInTick = 0, timeScale = 0;
  int maxDecFrameBuffering = -1;  // -1: not given
  std::vector<uint8_t> bytes;     // the NAL unit as it came (header included)

  int width() const { return widthMbs * 16; }
  int height() const { return heightMapUnits * 16 * (frameMbsOnly ? 1 : 2); }
  int cropWidth() const { return width() - cropLeft - cropRight; }
  int cropHeight() const { return height() - cropTop - cropBottom; }
  // Frames a decoder keeps for reference and reordering.
  int DpbFrames() const;
};

// Parses an SPS NAL unit (header included, emulation prevention still in).
Sps ParseSps(const uint8_t* nal, size_t size);

}  // namespace mfxemu
