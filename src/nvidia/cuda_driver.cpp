/*
 * Loads the CUDA driver library, resolves each entry point by name into CudaFunctions, logging
 * missing ones without stopping, and starts the driver. Callers check a field, or HasDeviceQuery,
 * before calling through the table.
 */
#include "nvidia/cuda_driver.h"

namespace quarvix {
namespace {

template <class F>
void Resolve(const SharedLibrary& library, const std::string& file, const char* name, F*& slot,
             const Log& log) {
  slot = library.Function<F>(name);
  if (!slot) log.Debug("nvidia", MissingFunctionMessage(name, file));
}

}  // namespace

// True only when all seven device-query pointers resolved.
bool CudaFunctions::HasDeviceQuery() const {
  return cuInit && cuDriverGetVersion && cuDeviceGetCount && cuDeviceGet && cuDeviceGetName &&
         cuDeviceComputeCapability && cuDeviceGetAttribute;
}

int CudaDriver::Load(const std::string& library, const Log& log) {
  // Cleared first so a second Load never keeps pointers or a version from an earlier library.
  functions_ = {};
  driverVersion_ = 0;
  if (!library_.Open(library)) {
    log.Debug("nvidia", LoadLibraryFailedMessage(library));
    return kDriverLibraryMissing;
  }
  CudaFunctions& f = functions_;
  Resolve(library_, library, "cuInit", f.cuInit, log);
  Resolve(library_, library, "cuDriverGetVersion", f.cuDriverGetVersion, log);
  Resolve(library_, library, "cuDeviceGetCount", f.cuDeviceGetCount, log);
  Resolve(library_, library, "cuDeviceGet", f.cuDeviceGet, log);
  Resolve(library_, library, "cuDeviceGetName", f.cuDeviceGetName, log);
  Resolve(library_, library, "cuDeviceComputeCapability", f.cuDeviceComputeCapability, log);
  Resolve(library_, library, "cuDeviceGetAttribute", f.cuDeviceGetAttribute, log);
  // The versioned _v2 symbols are looked up here and stored under the plain field names.
  Resolve(library_, library, "cuCtxCreate_v2", f.cuCtxCreate, log);
  Resolve(library_, library, "cuCtxPopCurrent_v2", f.cuCtxPopCurrent, log);
  Resolve(library_, library, "cuCtxPushCurrent_v2", f.cuCtxPushCurrent, log);
  Resolve(library_, library, "cuCtxDestroy_v2", f.cuCtxDestroy, log);
  Resolve(library_, library, "cuMemAllocHost_v2", f.cuMemAllocHost, log);
  Resolve(library_, library, "cuMemcpyDtoH_v2", f.cuMemcpyDtoH, log);
  Resolve(library_, library, "cuMemFreeHost", f.cuMemFreeHost, log);

  // Without cuInit nothing in the library can be used.
  if (!f.cuInit) return kDriverLibraryMissing;
  if (CUresult result = f.cuInit(0); result != CUDA_SUCCESS) return result;
  // When the version query exists, its result becomes Load's result, so a failing query makes Load
  // fail even though cuInit succeeded; without it the driver is up with version 0.
  if (f.cuDriverGetVersion) return f.cuDriverGetVersion(&driverVersion_);
  return CUDA_SUCCESS;
}

}  // namespace quarvix
