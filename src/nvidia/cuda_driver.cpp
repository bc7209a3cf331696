#include "nvidia/cuda_driver.h"

namespace quarvix {
namespace {

template <class F>
void Resolve(const SharedLibrary& library, const std::string& file, const char* name, F*& slot,
             const DriverDiagnostics& diagnostics) {
  slot = library.Function<F>(name);
  if (!slot && diagnostics) diagnostics(MissingFunctionMessage(name, file));
}

}  // namespace

bool CudaFunctions::HasDeviceQuery() const {
  return cuInit && cuDriverGetVersion && cuDeviceGetCount && cuDeviceGet && cuDeviceGetName &&
         cuDeviceComputeCapability && cuDeviceGetAttribute;
}

int CudaDriver::Load(const std::string& library, const DriverDiagnostics& diagnostics) {
  functions_ = {};
  driverVersion_ = 0;
  if (!library_.Open(library)) {
    if (diagnostics) diagnostics(LoadLibraryFailedMessage(library));
    return kDriverLibraryMissing;
  }
  CudaFunctions& f = functions_;
  Resolve(library_, library, "cuInit", f.cuInit, diagnostics);
  Resolve(library_, library, "cuDriverGetVersion", f.cuDriverGetVersion, diagnostics);
  Resolve(library_, library, "cuDeviceGetCount", f.cuDeviceGetCount, diagnostics);
  Resolve(library_, library, "cuDeviceGet", f.cuDeviceGet, diagnostics);
  Resolve(library_, library, "cuDeviceGetName", f.cuDeviceGetName, diagnostics);
  Resolve(library_, library, "cuDeviceComputeCapability", f.cuDeviceComputeCapability, diagnostics);
  Resolve(library_, library, "cuDeviceGetAttribute", f.cuDeviceGetAttribute, diagnostics);
  Resolve(library_, library, "cuCtxCreate_v2", f.cuCtxCreate, diagnostics);
  Resolve(library_, library, "cuCtxPopCurrent_v2", f.cuCtxPopCurrent, diagnostics);
  Resolve(library_, library, "cuCtxPushCurrent_v2", f.cuCtxPushCurrent, diagnostics);
  Resolve(library_, library, "cuCtxDestroy_v2", f.cuCtxDestroy, diagnostics);
  Resolve(library_, library, "cuMemAllocHost_v2", f.cuMemAllocHost, diagnostics);
  Resolve(library_, library, "cuMemcpyDtoH_v2", f.cuMemcpyDtoH, diagnostics);
  Resolve(library_, library, "cuMemFreeHost", f.cuMemFreeHost, diagnostics);

  // Without cuInit nothing in the library can be used.
  if (!f.cuInit) return kDriverLibraryMissing;
  if (CUresult result = f.cuInit(0); result != CUDA_SUCCESS) return result;
  if (f.cuDriverGetVersion) return f.cuDriverGetVersion(&driverVersion_);
  return CUDA_SUCCESS;
}

}  // namespace quarvix
