// The job's first worker: checks and parses the input file, works out the clock its frames are
// read from (and, when asked, the bit rate that follows the source's), and publishes its frame
// count, or logs why the file cannot be stamped.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// A bit rate that follows the source's is the source's rounded up to whole Mb/s, within these.
inline constexpr int32_t kMinFollowedMbps = 2;
inline constexpr int32_t kMaxFollowedMbps = 25;

// Bits per second for a source of `sourceBitsPerSecond` (0: unknown, which gets the most).
int32_t FollowedBitrate(uint64_t sourceBitsPerSecond);

// Thread body; the exit code is the file check's result (0 success), so any failure makes the
// job skip the file.
uint32_t TimeCodeThread(StampJob& job);

// TimeCodeThread for a decoder that takes access units: after publishing the frame count it
// feeds every video sample, as an Annex B unit, into the job's AccessUnitQueue, at most
// kMaxQueuedAccessUnits ahead of the decoder. The exit code is the file check's result, else
// the feed's (FeedAccessUnits: a stop, a decoder that ended before taking them all, a sample
// that could not be converted); a decoder that closed the queue ends the feed without failure.
uint32_t FeedingTimeCodeThread(StampJob& job);

}  // namespace quarvix
