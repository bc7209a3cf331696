// The stamp thread of a job: takes the decoded frames from the frame pool in order, stamps the
// ones the speed-up keeps and marks every frame stamped for the encoder.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Runs until decoding has ended and every decoded frame is marked; 0, or kEFail when a stop of
// the stamp stage was requested or decoding ended without completing. Fills the job's first and
// last frame times (zero when no frame carried a stamp).
uint32_t StampThread(StampJob& job);

}  // namespace quarvix
