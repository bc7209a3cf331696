// The software encode thread: takes the stamped frames from the pool in order, encodes them as
// H.264 with libx264 and writes them, with the source's audio re-encoded as AAC, into the MP4
// file at job.outputPath.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Sets the encode stage's running flag for its run and clears it at the end. 0 after the file
// was finished; 12, 13 or 14 on a stop; another nonzero code on a failure.
uint32_t SoftwareEncodeThread(StampJob& job);

// How many software encode threads wait for a frame to be stamped now: what a test waits for to
// stop one there, instead of guessing how long it takes to get there.
int SoftwareEncodersAwaitingAFrame();

}  // namespace quarvix
