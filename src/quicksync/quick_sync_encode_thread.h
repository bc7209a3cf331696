// The encode thread of a job on Intel QuickSync (the transcode thread): stamped frames in,
// compressed H.264 pictures out to the writer thread, which the job starts beside it.
#pragma once

#include <cstdint>

#include "quicksync/quick_sync_options.h"

namespace quarvix {

struct StampJob;

// Sets the encode stage running for its run and ends it completed only when every frame went
// to the writer. When the Media SDK cannot start for this job (no runtime, no session, parameters
// it refuses, a failure before the first frame was taken) libx264 encodes instead, for the same
// writer, with a log line saying so. 0; 13 after a stop (the output is not finished); kEFail
// after a failure (logged).
uint32_t QuickSyncEncodeThread(StampJob& job, const QuickSyncOptions& options = {});

}  // namespace quarvix
