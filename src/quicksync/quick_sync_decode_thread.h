// The decode thread of a job on Intel QuickSync: the time-code stage's access units in, the
// pictures into the frame pool as the software decoder's go, at the output size, with each
// frame's time.
#pragma once

#include <cstdint>
#include <functional>

#include "quicksync/quick_sync_options.h"

namespace quarvix {

struct StampJob;

// Sets the decode stage running for its run and ends it completed only when the stream was
// decoded to its end. When the Media SDK cannot start on this file (no runtime, no session, a
// stream it does not decode, a failure before the first picture) the run goes to
// `softwareDecode` instead, with a log line saying so. 0, or kEFail after a stop or a failure
// mid-stream (logged).
uint32_t QuickSyncDecodeThread(StampJob& job,
                               const std::function<uint32_t(StampJob&)>& softwareDecode,
                               const QuickSyncOptions& options = {});

}  // namespace quarvix
