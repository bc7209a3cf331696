// When each video sample is shown: its decode time plus its composition offset.
#pragma once

#include <cstdint>
#include <vector>

namespace quarvix {

class Mp4File;

// The presentation times of the video track's samples in the media timescale, in the order they
// are shown (ascending). Empty without a video track or a time-to-sample table.
std::vector<int64_t> PresentationOrderTimes(const Mp4File& file);

}  // namespace quarvix
