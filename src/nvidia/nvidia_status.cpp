/*
 * Maps CUDA results and NVENC statuses to two texts: a name with its number for debug lines, and
 * plain words for the user. CUDA codes are sparse, so their table is searched row by row. NVENC
 * codes are contiguous from 0, so their table is indexed by the status itself. A code neither
 * table holds gets a generic text instead of a name. CudaCallFailed and NvencCallFailed join both:
 * the name goes to the debug log with the failed call, and the words come back for the user's
 * line.
 */
#include "nvidia/nvidia_status.h"

#include <array>

namespace quarvix {
namespace {

// One table row: the numeric code, its enumerator name as text and the sentence a user reads.
struct Meaning {
  int code;
  const char* name;
  const char* words;
};

// Appended to the fallback words for a code missing from a table.
constexpr char kRestart[] = "; restart the computer to use the GPU again";

// The count of 16 matches the rows below. CudaMeaning compares each row's code, so the order of
// the rows carries no meaning.
constexpr std::array<Meaning, 16> kCudaErrors = {{
    {CUDA_SUCCESS, "CUDA_SUCCESS", "the NVIDIA driver reported no error"},
    {kCudaErrorInvalidValue, "CUDA_ERROR_INVALID_VALUE",
     "the NVIDIA driver refused a request of this program"},
    {kCudaErrorOutOfMemory, "CUDA_ERROR_OUT_OF_MEMORY",
     "the GPU has no memory left; close other programs that use the GPU"},
    {kCudaErrorNotInitialized, "CUDA_ERROR_NOT_INITIALIZED", "the NVIDIA driver did not start"},
    {kCudaErrorNoDevice, "CUDA_ERROR_NO_DEVICE", "the NVIDIA driver finds no GPU"},
    {kCudaErrorInvalidDevice, "CUDA_ERROR_INVALID_DEVICE",
     "the NVIDIA driver does not know the GPU"},
    {kCudaErrorInvalidContext, "CUDA_ERROR_INVALID_CONTEXT",
     "the NVIDIA driver lost its work on the GPU; restart the computer to use the GPU again"},
    {kCudaErrorMapFailed, "CUDA_ERROR_MAP_FAILED", "the GPU could not hand over a decoded picture"},
    {kCudaErrorInvalidSource, "CUDA_ERROR_INVALID_SOURCE",
     "the NVIDIA driver is incomplete; install it again"},
    {kCudaErrorFileNotFound, "CUDA_ERROR_FILE_NOT_FOUND",
     "the NVIDIA driver is incomplete; install it again"},
    {CUDA_ERROR_NOT_READY, "CUDA_ERROR_NOT_READY", "the GPU has not finished its work"},
    {kCudaErrorIllegalAddress, "CUDA_ERROR_ILLEGAL_ADDRESS",
     "the GPU stopped working; restart the computer to use the GPU again"},
    {kCudaErrorLaunchFailed, "CUDA_ERROR_LAUNCH_FAILED",
     "the GPU stopped working; restart the computer to use the GPU again"},
    {kCudaErrorNotSupported, "CUDA_ERROR_NOT_SUPPORTED",
     "the GPU or its driver does not support this video"},
    {kCudaErrorSystemDriverMismatch, "CUDA_ERROR_SYSTEM_DRIVER_MISMATCH",
     "the NVIDIA driver does not match its kernel module; restart the computer or install the "
     "driver again"},
    {CUDA_ERROR_UNKNOWN, "CUDA_ERROR_UNKNOWN",
     "the NVIDIA driver failed without saying why; restart the computer to use the GPU again"},
}};

// Indexed by the status: NVENC's codes run from 0 without gaps.
constexpr std::array<Meaning, NV_ENC_ERR_RESOURCE_NOT_MAPPED + 1> kNvencStatuses = {{
    {NV_ENC_SUCCESS, "NV_ENC_SUCCESS", "the NVIDIA encoder reported no error"},
    {NV_ENC_ERR_NO_ENCODE_DEVICE, "NV_ENC_ERR_NO_ENCODE_DEVICE", "the GPU has no video encoder"},
    {NV_ENC_ERR_UNSUPPORTED_DEVICE, "NV_ENC_ERR_UNSUPPORTED_DEVICE",
     "the GPU's video encoder is not supported by its driver"},
    {NV_ENC_ERR_INVALID_ENCODERDEVICE, "NV_ENC_ERR_INVALID_ENCODERDEVICE",
     "the NVIDIA encoder refused the GPU it was given"},
    {NV_ENC_ERR_INVALID_DEVICE, "NV_ENC_ERR_INVALID_DEVICE",
     "the NVIDIA encoder refused the GPU it was given"},
    {NV_ENC_ERR_DEVICE_NOT_EXIST, "NV_ENC_ERR_DEVICE_NOT_EXIST",
     "the GPU is no longer there; restart the computer to use the GPU again"},
    {NV_ENC_ERR_INVALID_PTR, "NV_ENC_ERR_INVALID_PTR",
     "the NVIDIA encoder refused a request of this program"},
    {NV_ENC_ERR_INVALID_EVENT, "NV_ENC_ERR_INVALID_EVENT",
     "the NVIDIA encoder refused a request of this program"},
    {NV_ENC_ERR_INVALID_PARAM, "NV_ENC_ERR_INVALID_PARAM",
     "the NVIDIA encoder refused the settings for this video"},
    {NV_ENC_ERR_INVALID_CALL, "NV_ENC_ERR_INVALID_CALL",
     "the NVIDIA encoder refused a request of this program"},
    {NV_ENC_ERR_OUT_OF_MEMORY, "NV_ENC_ERR_OUT_OF_MEMORY",
     "the GPU has no memory left for the encoder; close other programs that use the GPU"},
    {NV_ENC_ERR_ENCODER_NOT_INITIALIZED, "NV_ENC_ERR_ENCODER_NOT_INITIALIZED",
     "the NVIDIA encoder was not ready"},
    {NV_ENC_ERR_UNSUPPORTED_PARAM, "NV_ENC_ERR_UNSUPPORTED_PARAM",
     "the GPU's encoder does not support the settings for this video"},
    {NV_ENC_ERR_LOCK_BUSY, "NV_ENC_ERR_LOCK_BUSY", "the NVIDIA encoder stayed busy"},
    {NV_ENC_ERR_NOT_ENOUGH_BUFFER, "NV_ENC_ERR_NOT_ENOUGH_BUFFER",
     "a compressed picture did not fit the encoder's buffer"},
    {NV_ENC_ERR_INVALID_VERSION, "NV_ENC_ERR_INVALID_VERSION",
     "the NVIDIA driver is too old for this program; update it"},
    {NV_ENC_ERR_MAP_FAILED, "NV_ENC_ERR_MAP_FAILED", "the NVIDIA encoder could not take a picture"},
    {NV_ENC_ERR_NEED_MORE_INPUT, "NV_ENC_ERR_NEED_MORE_INPUT",
     "the NVIDIA encoder waits for more pictures"},
    {NV_ENC_ERR_ENCODER_BUSY, "NV_ENC_ERR_ENCODER_BUSY",
     "the NVIDIA encoder stayed busy; close other programs that encode video on the GPU"},
    {NV_ENC_ERR_EVENT_NOT_REGISTERD, "NV_ENC_ERR_EVENT_NOT_REGISTERD",
     "the NVIDIA encoder refused a request of this program"},
    {NV_ENC_ERR_GENERIC, "NV_ENC_ERR_GENERIC",
     "the NVIDIA encoder failed without saying why; restart the computer to use the GPU again"},
    {NV_ENC_ERR_INCOMPATIBLE_CLIENT_KEY, "NV_ENC_ERR_INCOMPATIBLE_CLIENT_KEY",
     "the NVIDIA driver does not let this program encode"},
    {NV_ENC_ERR_UNIMPLEMENTED, "NV_ENC_ERR_UNIMPLEMENTED",
     "the NVIDIA driver does not offer what this program needs; update it"},
    {NV_ENC_ERR_RESOURCE_REGISTER_FAILED, "NV_ENC_ERR_RESOURCE_REGISTER_FAILED",
     "the NVIDIA encoder could not take a picture"},
    {NV_ENC_ERR_RESOURCE_NOT_REGISTERED, "NV_ENC_ERR_RESOURCE_NOT_REGISTERED",
     "the NVIDIA encoder refused a request of this program"},
    {NV_ENC_ERR_RESOURCE_NOT_MAPPED, "NV_ENC_ERR_RESOURCE_NOT_MAPPED",
     "the NVIDIA encoder refused a request of this program"},
}};

// Linear search through the rows. It returns nullptr for a code not listed, such as 999, which the
// callers turn into generic text.
const Meaning* CudaMeaning(int result) {
  for (const Meaning& m : kCudaErrors)
    if (m.code == result) return &m;
  return nullptr;
}

// The status is used as the array index with no check of the row's code, so row n must describe
// status n. A negative status, or one past NV_ENC_ERR_RESOURCE_NOT_MAPPED, gives nullptr.
const Meaning* NvencMeaning(int status) {
  if (status < 0 || status >= static_cast<int>(kNvencStatuses.size())) return nullptr;
  // Example: status 10 reads row 10, NV_ENC_ERR_OUT_OF_MEMORY.
  return &kNvencStatuses[static_cast<size_t>(status)];
}

// Builds "NAME (code)": Named("CUDA_ERROR_NO_DEVICE", 100) gives "CUDA_ERROR_NO_DEVICE (100)".
std::string Named(const char* name, int code) {
  return std::string(name) + " (" + std::to_string(code) + ")";
}

}  // namespace

// A listed result gets its name and number; any other result, such as 1234, reads "CUDA error
// 1234".
std::string CudaErrorText(int result) {
  const Meaning* m = CudaMeaning(result);
  return m ? Named(m->name, result) : "CUDA error " + std::to_string(result);
}

// The CUresult overloads cast to int and share the int lookup, so both spellings give the same
// text.
std::string CudaErrorText(CUresult result) {
  return CudaErrorText(static_cast<int>(result));
}

// Returns the row's sentence; for an unlisted code it returns "the NVIDIA driver failed" followed
// by kRestart.
std::string CudaErrorWords(int result) {
  const Meaning* m = CudaMeaning(result);
  // A code this table does not know is most often a driver in trouble.
  return m ? m->words : std::string("the NVIDIA driver failed") + kRestart;
}

std::string CudaErrorWords(CUresult result) {
  return CudaErrorWords(static_cast<int>(result));
}

// Same shape as CudaErrorText, but the lookup is the bounds-checked index: status 10 gives
// "NV_ENC_ERR_OUT_OF_MEMORY (10)".
std::string NvencStatusText(int status) {
  const Meaning* m = NvencMeaning(status);
  return m ? Named(m->name, status) : "NVENC status " + std::to_string(status);
}

std::string NvencStatusText(NVENCSTATUS status) {
  return NvencStatusText(static_cast<int>(status));
}

// An unknown status, such as -1 or one past the table, gives "the NVIDIA encoder failed; restart
// the computer to use the GPU again".
std::string NvencStatusWords(int status) {
  const Meaning* m = NvencMeaning(status);
  return m ? m->words : std::string("the NVIDIA encoder failed") + kRestart;
}

std::string NvencStatusWords(NVENCSTATUS status) {
  return NvencStatusWords(static_cast<int>(status));
}

// `after` is appended exactly as given, so callers supply their own leading space, as NvencSession
// does with " at picture 5". Only the debug line carries the code; the returned words hold no
// number.
std::string CudaCallFailed(const Log& log, std::string_view call, int result,
                           std::string_view after) {
  log.Debug("nvidia", "nvidia: " + std::string(call) + " failed with " + CudaErrorText(result) +
                          std::string(after));
  return CudaErrorWords(result);
}

// Works like CudaCallFailed but writes "returned" in place of "failed with". The status is an int,
// so a value outside NVENCSTATUS still formats as "NVENC status <n>".
std::string NvencCallFailed(const Log& log, std::string_view call, int status,
                            std::string_view after) {
  log.Debug("nvidia", "nvidia: " + std::string(call) + " returned " + NvencStatusText(status) +
                          std::string(after));
  return NvencStatusWords(status);
}

}  // namespace quarvix
