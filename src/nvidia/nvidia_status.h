// Driver status codes as log text: the name a reader can look up, with its number.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

#include <string>

namespace quarvix {

// The CUDA error codes the back ends meet; the ffnvcodec headers name only a few of them.
enum : int {
  kCudaErrorInvalidValue = 1,
  kCudaErrorOutOfMemory = 2,
  kCudaErrorNotInitialized = 3,
  kCudaErrorNoDevice = 100,
  kCudaErrorInvalidDevice = 101,
  kCudaErrorInvalidContext = 201,
  kCudaErrorMapFailed = 205,
  kCudaErrorInvalidSource = 300,
  kCudaErrorFileNotFound = 301,
  kCudaErrorIllegalAddress = 700,
  kCudaErrorLaunchFailed = 719,
  kCudaErrorNotSupported = 801,
  kCudaErrorSystemDriverMismatch = 803,
};

// "CUDA_ERROR_NO_DEVICE (100)"; an unknown code as "CUDA error 1234".
std::string CudaErrorText(CUresult result);
std::string CudaErrorText(int result);
// "NV_ENC_ERR_OUT_OF_MEMORY (10)"; an unknown code as "NVENC status 1234".
std::string NvencStatusText(NVENCSTATUS status);
std::string NvencStatusText(int status);

}  // namespace quarvix
