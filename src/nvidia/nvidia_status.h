// Driver status codes in two forms: the name and number a developer looks up, for debug lines,
// and what the code means in words, for the line a user reads.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

#include <string>
#include <string_view>

#include "platform/log.h"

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
// "the NVIDIA driver finds no GPU", with what to do where the user can do something.
std::string CudaErrorWords(CUresult result);
std::string CudaErrorWords(int result);

// "NV_ENC_ERR_OUT_OF_MEMORY (10)"; an unknown code as "NVENC status 1234".
std::string NvencStatusText(NVENCSTATUS status);
std::string NvencStatusText(int status);
// "the GPU has no memory left for the encoder; close other programs that use the GPU", ...
std::string NvencStatusWords(NVENCSTATUS status);
std::string NvencStatusWords(int status);

// A driver call that failed: "nvidia: <call> failed with <name (code)><after>" goes to `log` as a
// debug line, and the words for the user's line come back.
std::string CudaCallFailed(const Log& log, std::string_view call, int result,
                           std::string_view after = {});
std::string NvencCallFailed(const Log& log, std::string_view call, int status,
                            std::string_view after = {});

}  // namespace quarvix
