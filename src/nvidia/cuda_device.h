// The CUDA device both NVIDIA back ends run on (device 0, as the capability probe decides), and
// a context on it that is destroyed with its owner.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>

#include <string>

#include "nvidia/cuda_driver.h"
#include "platform/log.h"

namespace quarvix {

// Compute capability 3.0 as major x 16 + minor: the oldest GPU with NVDEC and NVENC for H.264.
inline constexpr int kOldestUsableGpu = 0x30;

struct CudaDevice {
  CUdevice handle = 0;
  std::string name;
  int major = 0;
  int minor = 0;
};

// Loads and starts the driver from `library` and takes device 0, which must have compute
// capability 3.0 or newer and the entry points the back ends call. Empty on success; otherwise
// why the GPU cannot be used, in words for the user's line (the driver's code goes to `log` as a
// debug line).
std::string OpenCudaDevice(CudaDriver& driver, const std::string& library, CudaDevice& device,
                           const Log& log = {});

// A context on a device, created with automatic scheduling. It stays current on the creating
// thread unless Float() takes it off; the destructor destroys it (and so takes it off the
// thread it is current on).
class CudaContext {
 public:
  explicit CudaContext(const CudaFunctions& cuda) : cuda_(cuda) {}
  ~CudaContext();
  CudaContext(const CudaContext&) = delete;
  CudaContext& operator=(const CudaContext&) = delete;

  CUresult Create(CUdevice device);
  // Takes the context off the calling thread, so another thread can push it.
  CUresult Float();
  CUresult Push();
  CUcontext get() const { return context_; }

 private:
  const CudaFunctions& cuda_;
  CUcontext context_ = nullptr;
};

}  // namespace quarvix
