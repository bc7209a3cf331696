// The encode thread of a job on NVENC: stamped frames in, compressed H.264 pictures out to the
// writer thread, which the job starts beside it.
#pragma once

#include <cstdint>

#include "nvidia/nvidia_library_paths.h"

namespace quarvix {

struct StampJob;

// Sets the encode stage running for its run and ends it completed only when every frame went
// to the writer. When NVENC cannot start for this job (no usable GPU or driver, no session, a
// size it does not encode) libx264 encodes instead, for the same writer, with a log line saying
// so. 0; 13 after a stop (the output is not finished); kEFail after a failure (logged).
uint32_t NvencEncodeThread(StampJob& job, const NvidiaLibraryPaths& paths = {});

}  // namespace quarvix
