// The decode thread of a job on NVDEC: the pictures go into the frame pool as the software
// decoder's do, at the output size, with each frame's time.
#pragma once

#include <cstdint>
#include <functional>

#include "nvidia/nvidia_library_paths.h"

namespace quarvix {

struct StampJob;

// Sets the decode stage running for its run and ends it completed only when the file was read
// to its end. When NVDEC cannot start on this file (no usable GPU or driver, a format it does
// not decode, a failure before the first picture) the run goes to `softwareDecode` instead,
// with a log line saying so. 0, or kEFail after a stop or a failure mid-stream (logged).
uint32_t NvdecDecodeThread(StampJob& job, const std::function<uint32_t(StampJob&)>& softwareDecode,
                           const NvidiaLibraryPaths& paths = {});

}  // namespace quarvix
