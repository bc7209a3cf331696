// libx264 over the stamped frames, the one software encoder of every path: the software back
// end's encode thread and every hardware encode thread that falls back for a file its encoder
// cannot start on, so a fallback's stream is the software path's.
#pragma once

#include <cstdint>

namespace quarvix {

class StampedFrames;
struct StampJob;

// Encodes the job's stamped frames in order as H.264 into the writer's queue, each packet with
// its times, the encoder's stream parameters ahead of the first. 0 after the last picture went
// to the writer; 12 or 13 on a stop; kEFail with the reason in the job's log.
uint32_t EncodeWithX264(StampJob& job, StampedFrames& frames);

}  // namespace quarvix
