// The software back end's decode thread: libavcodec fed with the job's access units, filling the
// frame pool.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Takes the units the time-code stage queues. Sets the decode stage running for its run and ends
// it completed only when the stream was read to its end. 0, or kEFail when a stop was requested.
uint32_t DecodeThread(StampJob& job);

// The same for a software decoder that takes over from a hardware one that gave up: it reads the
// units from the file itself, from the first sample, since the queued ones went to the other.
uint32_t DecodeFromTheFileThread(StampJob& job);

}  // namespace quarvix
