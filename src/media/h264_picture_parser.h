// Reads just enough of an H.264 stream's parameter sets and slice headers to put its pictures
// in display order: the picture order count of each picture, and how many pictures the stream
// may show out of decoding order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quarvix {

struct PictureInfo {
  bool idr = false;
  // Display position within the pictures since the last IDR picture; only comparisons matter.
  int64_t order = 0;
  // Pictures that may precede this one in decoding order but follow it in display: from the
  // sequence's stated reorder depth, else the largest the standard allows.
  int reorderDepth = 16;
};

class H264PictureParser {
 public:
  // Takes the parameter sets in the picture and reads its first slice header. False when the
  // picture has no slice whose parameter sets are known.
  bool Parse(const uint8_t* data, size_t size, PictureInfo& out);

 private:
  struct Sps {
    bool valid = false;
    bool separateColourPlanes = false;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool frameMbsOnly = true;
    int reorderDepth = 16;
  };
  struct Pps {
    bool valid = false;
    int spsId = 0;
    bool bottomFieldPocPresent = false;
  };

  void ReadSps(const uint8_t* payload, size_t size);
  void ReadPps(const uint8_t* payload, size_t size);

  std::array<Sps, 32> sps_{};
  std::array<Pps, 256> pps_{};
  // Picture order count state (type 0): the last reference picture's most and least
  // significant parts.
  int64_t prevPocMsb_ = 0;
  int64_t prevPocLsb_ = 0;
  // Types 1 and 2 are shown in decoding order here; this counts them.
  int64_t decodeCounter_ = 0;
};

}  // namespace quarvix
