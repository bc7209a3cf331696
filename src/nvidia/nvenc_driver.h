// The NVENC library (libnvidia-encode) loaded at run time: its function list, filled by
// NvEncodeAPICreateInstance.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

#include <string>

#include "platform/shared_library.h"

namespace quarvix {

// The status for a missing library, entry point or function list: NVENC has no code of its own
// for these, and the encoder's callers have always been given its out-of-memory status.
inline constexpr int kNvencUnavailable = NV_ENC_ERR_OUT_OF_MEMORY;
static_assert(kNvencUnavailable == 10);

class NvencDriver {
 public:
  NvencDriver();

  // Opens `library` (a path or a file name) and asks it for its function list at the API
  // version of our headers (NVENCAPI_VERSION). 0 when the list holds every function the
  // encoder calls; kNvencUnavailable otherwise.
  int Load(const std::string& library);

  bool IsLoaded() const { return library_.IsOpen(); }
  const NV_ENCODE_API_FUNCTION_LIST& functions() const { return functions_; }

  // Opens an encode session on a CUDA context. An NVENC status; kNvencUnavailable when the
  // library is not loaded.
  int OpenCudaSession(CUcontext context, void** encoder) const;

 private:
  SharedLibrary library_;
  NV_ENCODE_API_FUNCTION_LIST functions_;
};

}  // namespace quarvix
