/*
 * Loads the NVENC library at run time, fills its function table through NvEncodeAPICreateInstance
 * and opens encode sessions on a CUDA context with that table. Load has to succeed before
 * OpenCudaSession is of use: OpenCudaSession checks IsLoaded and otherwise answers
 * kNvencUnavailable. A failed Load leaves the table empty and the library closed.
 */
#include "nvidia/nvenc_driver.h"

namespace quarvix {
namespace {

using CreateInstanceFn = NVENCSTATUS NVENCAPI(NV_ENCODE_API_FUNCTION_LIST*);

// A zeroed table whose version field tells NvEncodeAPICreateInstance which layout of the struct to
// fill.
NV_ENCODE_API_FUNCTION_LIST EmptyList() {
  NV_ENCODE_API_FUNCTION_LIST list{};
  list.version = NV_ENCODE_API_FUNCTION_LIST_VER;
  return list;
}

// False when any of these entry points came back null, as from a library that lacks one of them.
bool HasEncoderFunctions(const NV_ENCODE_API_FUNCTION_LIST& f) {
  return f.nvEncOpenEncodeSessionEx && f.nvEncGetEncodeGUIDCount && f.nvEncGetEncodeGUIDs &&
         f.nvEncGetEncodeCaps && f.nvEncGetEncodePresetConfig && f.nvEncInitializeEncoder &&
         f.nvEncCreateInputBuffer && f.nvEncDestroyInputBuffer && f.nvEncCreateBitstreamBuffer &&
         f.nvEncDestroyBitstreamBuffer && f.nvEncRegisterAsyncEvent &&
         f.nvEncUnregisterAsyncEvent && f.nvEncLockInputBuffer && f.nvEncUnlockInputBuffer &&
         f.nvEncEncodePicture && f.nvEncLockBitstream && f.nvEncUnlockBitstream &&
         f.nvEncDestroyEncoder;
}

}  // namespace

NvencDriver::NvencDriver() : functions_(EmptyList()) {}

int NvencDriver::Load(const std::string& library) {
  // Cleared first so that no pointer from an earlier load outlives a failure below.
  functions_ = EmptyList();
  if (!library_.Open(library)) return kNvencUnavailable;
  auto* createInstance = library_.Function<CreateInstanceFn>("NvEncodeAPICreateInstance");
  if (createInstance && createInstance(&functions_) == NV_ENC_SUCCESS &&
      HasEncoderFunctions(functions_)) {
    return 0;
  }
  // Closing the library makes IsLoaded false, so OpenCudaSession refuses instead of reaching into
  // an empty table.
  functions_ = EmptyList();
  library_.Close();
  return kNvencUnavailable;
}

int NvencDriver::OpenCudaSession(CUcontext context, void** encoder) const {
  if (!IsLoaded()) return kNvencUnavailable;
  NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS params{};
  params.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
  params.deviceType = NV_ENC_DEVICE_TYPE_CUDA;
  params.device = context;
  params.apiVersion = NVENCAPI_VERSION;
  return functions_.nvEncOpenEncodeSessionEx(&params, encoder);
}

}  // namespace quarvix
