#include "nvidia/nvidia_status.h"

namespace quarvix {
namespace {

std::string Named(const char* name, int code) {
  return std::string(name) + " (" + std::to_string(code) + ")";
}

}  // namespace

std::string CudaErrorText(int result) {
  switch (result) {
    case CUDA_SUCCESS:
      return Named("CUDA_SUCCESS", result);
    case kCudaErrorInvalidValue:
      return Named("CUDA_ERROR_INVALID_VALUE", result);
    case kCudaErrorOutOfMemory:
      return Named("CUDA_ERROR_OUT_OF_MEMORY", result);
    case kCudaErrorNotInitialized:
      return Named("CUDA_ERROR_NOT_INITIALIZED", result);
    case kCudaErrorNoDevice:
      return Named("CUDA_ERROR_NO_DEVICE", result);
    case kCudaErrorInvalidDevice:
      return Named("CUDA_ERROR_INVALID_DEVICE", result);
    case kCudaErrorInvalidContext:
      return Named("CUDA_ERROR_INVALID_CONTEXT", result);
    case kCudaErrorMapFailed:
      return Named("CUDA_ERROR_MAP_FAILED", result);
    case kCudaErrorInvalidSource:
      return Named("CUDA_ERROR_INVALID_SOURCE", result);
    case kCudaErrorFileNotFound:
      return Named("CUDA_ERROR_FILE_NOT_FOUND", result);
    case CUDA_ERROR_NOT_READY:
      return Named("CUDA_ERROR_NOT_READY", result);
    case kCudaErrorIllegalAddress:
      return Named("CUDA_ERROR_ILLEGAL_ADDRESS", result);
    case kCudaErrorLaunchFailed:
      return Named("CUDA_ERROR_LAUNCH_FAILED", result);
    case kCudaErrorNotSupported:
      return Named("CUDA_ERROR_NOT_SUPPORTED", result);
    case kCudaErrorSystemDriverMismatch:
      return Named("CUDA_ERROR_SYSTEM_DRIVER_MISMATCH", result);
    case CUDA_ERROR_UNKNOWN:
      return Named("CUDA_ERROR_UNKNOWN", result);
    default:
      return "CUDA error " + std::to_string(result);
  }
}

std::string CudaErrorText(CUresult result) {
  return CudaErrorText(static_cast<int>(result));
}

std::string NvencStatusText(int status) {
  static const char* const kNames[] = {
      "NV_ENC_SUCCESS",
      "NV_ENC_ERR_NO_ENCODE_DEVICE",
      "NV_ENC_ERR_UNSUPPORTED_DEVICE",
      "NV_ENC_ERR_INVALID_ENCODERDEVICE",
      "NV_ENC_ERR_INVALID_DEVICE",
      "NV_ENC_ERR_DEVICE_NOT_EXIST",
      "NV_ENC_ERR_INVALID_PTR",
      "NV_ENC_ERR_INVALID_EVENT",
      "NV_ENC_ERR_INVALID_PARAM",
      "NV_ENC_ERR_INVALID_CALL",
      "NV_ENC_ERR_OUT_OF_MEMORY",
      "NV_ENC_ERR_ENCODER_NOT_INITIALIZED",
      "NV_ENC_ERR_UNSUPPORTED_PARAM",
      "NV_ENC_ERR_LOCK_BUSY",
      "NV_ENC_ERR_NOT_ENOUGH_BUFFER",
      "NV_ENC_ERR_INVALID_VERSION",
      "NV_ENC_ERR_MAP_FAILED",
      "NV_ENC_ERR_NEED_MORE_INPUT",
      "NV_ENC_ERR_ENCODER_BUSY",
      "NV_ENC_ERR_EVENT_NOT_REGISTERD",
      "NV_ENC_ERR_GENERIC",
      "NV_ENC_ERR_INCOMPATIBLE_CLIENT_KEY",
      "NV_ENC_ERR_UNIMPLEMENTED",
      "NV_ENC_ERR_RESOURCE_REGISTER_FAILED",
      "NV_ENC_ERR_RESOURCE_NOT_REGISTERED",
      "NV_ENC_ERR_RESOURCE_NOT_MAPPED",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == NV_ENC_ERR_RESOURCE_NOT_MAPPED + 1);
  if (status < 0 || status > NV_ENC_ERR_RESOURCE_NOT_MAPPED)
    return "NVENC status " + std::to_string(status);
  return Named(kNames[status], status);
}

std::string NvencStatusText(NVENCSTATUS status) {
  return NvencStatusText(static_cast<int>(status));
}

}  // namespace quarvix
