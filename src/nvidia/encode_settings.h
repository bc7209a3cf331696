// What a hardware encoder (or its software stand-in) is configured with for one job.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

struct EncodeSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rateNumerator = 0;
  uint32_t rateDenominator = 1;
  int64_t bitrate = 0;  // bits per second
  // Pictures from one IDR picture to the next.
  uint32_t gopLength = 0;
  // The display aspect of the output picture.
  uint32_t darWidth = 0;
  uint32_t darHeight = 0;
  // H.264 VUI colour description codes; 2 = unspecified.
  int colorPrimaries = 2;
  int colorTransfer = 2;
  int colorMatrix = 2;
};

// From the job's output description (the same the writer uses) and the source's GOP length: a
// source that states none (a single key frame) gets a key frame about every two seconds. False
// when the job's sizes or rate are unusable.
bool EncodeSettingsFor(const StampJob& job, EncodeSettings& settings);

}  // namespace quarvix
