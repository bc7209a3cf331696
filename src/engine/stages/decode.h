// The software back end's decode thread: the software decoder feeding the frame pool.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Sets the decode stage running for its run and ends it completed only when the stream was
// read to its end. 0, or kEFail when a stop was requested.
uint32_t DecodeThread(StampJob& job);

}  // namespace quarvix
