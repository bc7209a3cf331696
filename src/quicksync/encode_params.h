// What the QuickSync encoder is told about a job's output, and the Media SDK parameters made
// from it.
#pragma once

#include <mfxstructures.h>

#include <cstdint>

namespace quarvix {

struct StampJob;

struct EncodeParams {
  // The stamped frames' size, which the output keeps: the decoders deliver the output size.
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t frameRateN = 0;
  uint16_t frameRateD = 0;
  uint16_t aspectW = 1;
  uint16_t aspectH = 1;
  // The H.264 profile and level of the source (profile_idc, level_idc), and its key-frame
  // interval.
  uint16_t profile = 0;
  uint16_t level = 0;
  uint16_t gopSize = 0;
  uint32_t targetKbps = 0;
  // The source's colour description (ISO/IEC 23091-4 codes); 2 = unspecified.
  uint16_t colourPrimaries = 2;
  uint16_t transferCharacteristics = 2;
  uint16_t matrixCoefficients = 2;
};

// A frame rate in the 16-bit fields of the Media SDK: common factors of 5 and of 3 go, then both
// are halved while either does not fit. 30000/1001 stays, 120000/1001 becomes 60000/500.
void ReduceFrameRate(uint32_t numerator, uint32_t denominator, uint16_t& outNumerator,
                     uint16_t& outDenominator);

// The parameters for a job whose source was probed and parsed. False when its output has no
// usable size or rate.
bool EncodeParamsFor(const StampJob& job, EncodeParams& out);

// The encoder's video parameters: constant bit rate, no B-frames, key frames at the source's
// interval, input NV12 in system memory, AsyncDepth `asyncDepth`. A bit rate above 65535 kb/s
// goes through BRCParamMultiplier.
mfxVideoParam EncoderVideoParam(const EncodeParams& params, uint16_t asyncDepth);

// The encoder's colour description for `params`, to attach to the video parameters.
mfxExtVideoSignalInfo EncoderSignalInfo(const EncodeParams& params);

}  // namespace quarvix
