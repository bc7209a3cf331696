// NVDEC decoding of one file's access units into the frame pool: every displayed NV12 picture,
// scaled by the decoder to the output size, becomes a planar I420 frame through the decoder
// callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "nvidia/nvidia_library_paths.h"
#include "platform/log.h"

namespace quarvix {

struct DecoderCallbacks;

struct NvdecReport {
  // Why NVDEC could not start or went wrong, in words (empty when it did not).
  std::string failure;
  // The source was read to its end and every picture handed over.
  bool reachedEnd = false;
  // The run ended on a stop request.
  bool stopped = false;
  int64_t framesDelivered = 0;
  // The GPU it ran on, for the log.
  std::string device;
};

struct NvdecOptions {
  NvidiaLibraryPaths paths;
  // Asked between pictures.
  std::function<bool()> stopRequested;
  // "nvidia: ..." notes; the loaders' messages and the driver's codes as debug lines.
  Log log;
};

// Uses of the callbacks: readAccessUnit (the units in decoding order), outputWidth/outputHeight,
// setFrameSize, acquireSlot and frameDone (which times the frame). Frames are numbered from 0
// in display order. Nothing reaches the pool before the first picture is copied, so a run that
// fails with framesDelivered == 0 can be repeated by another decoder.
NvdecReport DecodeWithNvdec(DecoderCallbacks& callbacks, const NvdecOptions& options);

}  // namespace quarvix
