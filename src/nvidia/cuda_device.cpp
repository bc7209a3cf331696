/*
 * Opens the CUDA driver and device 0 for the NVIDIA back ends, turning each failure into a
 * sentence for the user while the driver's code goes to the log. CudaContext owns one context,
 * which callers create, may pop off the thread and push back, and which its destructor destroys.
 */
#include "nvidia/cuda_device.h"

#include <cstdio>
#include <cstring>

#include "nvidia/nvidia_status.h"

namespace quarvix {

std::string OpenCudaDevice(CudaDriver& driver, const std::string& library, CudaDevice& device,
                           const Log& log) {
  if (const int loaded = driver.Load(library, log); loaded != 0) {
    if (loaded == kDriverLibraryMissing) return "the CUDA driver " + library + " cannot be loaded";
    return CudaCallFailed(log, "cuInit", loaded);
  }
  const CudaFunctions& f = driver.functions();
  if (!f.HasDeviceQuery() || !f.cuCtxCreate || !f.cuCtxDestroy || !f.cuCtxPushCurrent ||
      !f.cuCtxPopCurrent || !f.cuMemAllocHost || !f.cuMemFreeHost || !f.cuMemcpyDtoH) {
    return "the CUDA driver " + library + " lacks entry points this program needs";
  }
  int count = 0;
  if (const CUresult r = f.cuDeviceGetCount(&count); r != CUDA_SUCCESS)
    return CudaCallFailed(log, "cuDeviceGetCount", r);
  if (count <= 0) return "there is no CUDA device";
  if (const CUresult r = f.cuDeviceGet(&device.handle, 0); r != CUDA_SUCCESS)
    return CudaCallFailed(log, "cuDeviceGet(0)", r);
  if (const CUresult r = f.cuDeviceComputeCapability(&device.major, &device.minor, device.handle);
      r != CUDA_SUCCESS) {
    return CudaCallFailed(log, "cuDeviceComputeCapability", r);
  }
  // strnlen bounds the name to the buffer in case the driver leaves it unterminated; a failed
  // query leaves the name empty, and the fallback below applies.
  char name[100] = {};
  if (f.cuDeviceGetName(name, sizeof name, device.handle) == CUDA_SUCCESS)
    device.name.assign(name, strnlen(name, sizeof name));
  if (device.name.empty()) device.name = "GPU 0";
  // Capability packed as major x 16 + minor: 3.0 gives 48, equal to kOldestUsableGpu and accepted;
  // 2.1 gives 33 and is refused.
  if (device.major * 16 + device.minor < kOldestUsableGpu) {
    char text[160];
    std::snprintf(text, sizeof text, "%s has compute capability %d.%d; 3.0 or newer is needed",
                  device.name.c_str(), device.major, device.minor);
    return text;
  }
  return {};
}

CudaContext::~CudaContext() {
  if (context_) cuda_.cuCtxDestroy(context_);
}

CUresult CudaContext::Create(CUdevice device) {
  const CUresult result = cuda_.cuCtxCreate(&context_, 0, device);
  // Nulled on failure so the destructor destroys only a context that exists.
  if (result != CUDA_SUCCESS) context_ = nullptr;
  return result;
}

CUresult CudaContext::Float() {
  CUcontext popped = nullptr;
  return cuda_.cuCtxPopCurrent(&popped);
}

CUresult CudaContext::Push() {
  return cuda_.cuCtxPushCurrent(context_);
}

}  // namespace quarvix
