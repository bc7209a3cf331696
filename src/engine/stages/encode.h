// The software encode thread: takes the stamped frames from the pool in order and encodes them as
// H.264 with libx264 into the job's encoded queue, each packet with its times; the writer thread
// beside it muxes them.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Ends the encode stage's run (which the controller set running) when it returns. 0 after the
// last picture went to the writer; 12 or 13 on a stop; another nonzero code on a failure.
uint32_t SoftwareEncodeThread(StampJob& job);

}  // namespace quarvix
