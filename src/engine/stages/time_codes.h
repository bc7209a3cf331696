// The job's first worker: checks and parses the input file, works out the clock its frames are
// read from (and, when asked, the bit rate that follows the source's), publishes its frame count
// (or logs why the file cannot be stamped), and then demultiplexes the video track for the
// decoder, whichever back end decodes.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// A bit rate that follows the source's is the source's rounded up to whole Mb/s, within these.
inline constexpr int32_t kMinFollowedMbps = 2;
inline constexpr int32_t kMaxFollowedMbps = 25;

// Bits per second for a source of `sourceBitsPerSecond` (0: unknown, which gets the most).
int32_t FollowedBitrate(uint64_t sourceBitsPerSecond);

// Thread body: after publishing the frame count it feeds every video sample, as an Annex B
// unit, into the job's AccessUnitQueue, at most kMaxQueuedAccessUnits ahead of the decoder. The
// exit code is the file check's result (0 success, so any failure makes the job skip the file),
// else the feed's (FeedAccessUnits: a stop, a decoder that ended before taking them all, a sample
// that could not be converted); a decoder that closed the queue ends the feed without failure.
uint32_t TimeCodeThread(StampJob& job);

}  // namespace quarvix
