// Whether an NVIDIA GPU can decode (flag 4) and also encode (flag 8) for us, and what it is: the
// NVIDIA row's probe in the back-end table.
#pragma once

#include "nvidia/nvidia_library_paths.h"
#include "platform/hardware_caps.h"
#include "platform/log.h"

namespace quarvix {

struct CudaFunctions;

// BestCudaDevice when there is no device or the driver failed while it was asked.
inline constexpr int kNoCudaDevice = -1;

// The device the probe judges, by cores x multiprocessors x clock among the devices of the
// newest major compute capability. Cores are known per multiprocessor only up to capability
// 2.1; newer devices count as none and are not chosen, so a modern machine answers device 0,
// the device the decoder and encoder run on. Failed driver calls and unknown capabilities go
// to `log` as debug lines.
int BestCudaDevice(const CudaFunctions& cuda, const Log& log = {});

// Probes the libraries at `paths` afresh: caps 0 (no usable GPU, or the probe failed),
// kGpuDecode (capability 3.0 or newer and NVDEC present) or kGpuDecode | kGpuEncode (an NVENC
// session also opens, which tells the largest picture it encodes), with the device, the driver's
// CUDA version and the driver library's path, or why nothing was found. Nothing is left loaded
// or open afterwards. The back-end table keeps the answer (TimedProbe).
DeviceFinding ProbeNvidia(const NvidiaLibraryPaths& paths, const Log& log = {});

// ProbeNvidia's caps alone.
int GpuCapsFrom(const NvidiaLibraryPaths& paths, const Log& log = {});

}  // namespace quarvix
