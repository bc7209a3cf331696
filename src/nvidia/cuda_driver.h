// The CUDA driver library (libcuda) loaded at run time into a table of entry points.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>

#include <cstddef>
#include <string>

#include "nvidia/driver_diagnostics.h"
#include "platform/log.h"
#include "platform/shared_library.h"

namespace quarvix {

// The result for a library that cannot be opened (or has no cuInit to start it with).
inline constexpr int kDriverLibraryMissing = 999;

// Entry points the ffnvcodec headers leave out.
using CuDriverGetVersionFn = CUresult CUDAAPI(int* driverVersion);
using CuMemAllocHostFn = CUresult CUDAAPI(void** pointer, size_t bytes);
using CuMemFreeHostFn = CUresult CUDAAPI(void* pointer);

// Null where the library does not export the entry point. Where a `_v2` symbol exists the
// field holds it under the plain name.
struct CudaFunctions {
  tcuInit* cuInit = nullptr;
  CuDriverGetVersionFn* cuDriverGetVersion = nullptr;
  tcuDeviceGetCount* cuDeviceGetCount = nullptr;
  tcuDeviceGet* cuDeviceGet = nullptr;
  tcuDeviceGetName* cuDeviceGetName = nullptr;
  tcuDeviceComputeCapability* cuDeviceComputeCapability = nullptr;
  tcuDeviceGetAttribute* cuDeviceGetAttribute = nullptr;
  tcuCtxCreate_v2* cuCtxCreate = nullptr;
  tcuCtxPopCurrent_v2* cuCtxPopCurrent = nullptr;
  tcuCtxPushCurrent_v2* cuCtxPushCurrent = nullptr;
  tcuCtxDestroy_v2* cuCtxDestroy = nullptr;
  CuMemAllocHostFn* cuMemAllocHost = nullptr;
  tcuMemcpyDtoH_v2* cuMemcpyDtoH = nullptr;
  CuMemFreeHostFn* cuMemFreeHost = nullptr;

  // The seven the device query needs: init, version, count, get, name, capability, attribute.
  bool HasDeviceQuery() const;
};

class CudaDriver {
 public:
  // Opens `library` (a path or a file name) and resolves every entry point; a missing one is
  // reported (a debug line) and left null, and loading goes on. Then starts the driver: cuInit(0)
  // and cuDriverGetVersion. 0 when the driver is up; kDriverLibraryMissing when the library cannot
  // be opened or has no cuInit; otherwise the failing call's CUDA error.
  int Load(const std::string& library, const Log& log = {});

  const CudaFunctions& functions() const { return functions_; }
  int driverVersion() const { return driverVersion_; }

 private:
  SharedLibrary library_;
  CudaFunctions functions_;
  int driverVersion_ = 0;
};

}  // namespace quarvix
