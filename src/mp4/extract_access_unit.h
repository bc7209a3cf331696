// Turns a video sample of an MP4 file (length-prefixed NAL units) into an Annex B access unit.
#pragma once

#include <cstdint>
#include <vector>

#include "mp4/access_unit.h"
#include "platform/log.h"

namespace quarvix {

class FileReader;
class Mp4File;
struct Mp4Track;

enum AccessUnitResult : int {
  kUnitOk = 0,
  kUnitUnreadable = -1,  // no such sample, outside the file, or a short read
  kUnitMalformed = -2,   // a NAL length runs past the sample, or the track has no avcC
  kUnitTooLarge = -3,    // more than kAccessUnitBytes once converted
};

// Per picture parameter set of the track (avcC order): start code, the SPS, start code, that
// PPS. Empty without an AVC configuration.
std::vector<std::vector<uint8_t>> ParameterSetPrefixes(const Mp4Track& track);

// Converts video sample n into `unit`, reading through `reader` (opened on the file `file` was
// parsed from). A prefix of file.parameterSetPrefixes goes in front: with several PPS the one
// for n modulo their count, with one PPS only on key frames. On failure `unit.length` is 0 and
// one "mp4: " error line goes to `log`; nothing is ever written past the unit.
int ExtractAccessUnit(const Mp4File& file, FileReader& reader, uint32_t n, AccessUnit& unit,
                      const Log& log);

}  // namespace quarvix
