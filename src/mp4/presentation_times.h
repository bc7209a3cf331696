// When each video sample is shown: its decode time plus its composition offset.
#pragma once

#include <cstdint>
#include <vector>

namespace quarvix {

class Mp4File;

// The presentation times of the video track's samples in the media timescale, in the order they
// are shown (ascending). Empty without a video track or a time-to-sample table.
std::vector<int64_t> PresentationOrderTimes(const Mp4File& file);

// Each picture's time from the first one shown, in 100 ns units (rounded to the nearest), in
// display order: the n-th picture a decoder gives shows at the n-th. Empty without a time base.
std::vector<int64_t> DisplayTimesFromFirst(const Mp4File& file);

// The same times by sample, in decoding order: what a decoder that hands each unit's number
// through to its picture times it by, so that a picture it drops shifts no other's time.
std::vector<int64_t> SampleTimesFromFirst(const Mp4File& file);

}  // namespace quarvix
