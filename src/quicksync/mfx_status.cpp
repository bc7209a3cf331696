/*
 * Maps Media SDK status codes to two texts: a symbolic name with the number for logs, and a plain
 * sentence for users. MfxFailure joins a failed step with its status. Both lookups scan one fixed
 * table, and codes not in it get generic text.
 */
#include "quicksync/mfx_status.h"

#include <array>

namespace quarvix {

namespace {

// One status: its code, the name used in log detail, and the sentence shown to users.
struct Meaning {
  mfxStatus code;
  const char* name;
  const char* words;
};

// Shared by the codes that mean the program called the runtime wrongly, rather than anything about
// the video or the device.
constexpr char kRefused[] = "the Intel media runtime refused a request of this program";

// The array holds exactly 35 entries. An extra one does not compile, while a missing one would be
// zero-filled, with a code already matched by MFX_ERR_NONE first.
constexpr std::array<Meaning, 35> kStatuses = {{
    {MFX_ERR_NONE, "MFX_ERR_NONE", "the Intel media runtime reported no error"},
    {MFX_ERR_UNKNOWN, "MFX_ERR_UNKNOWN",
     "the Intel media runtime failed without saying why; restart the computer to use it again"},
    {MFX_ERR_NULL_PTR, "MFX_ERR_NULL_PTR", kRefused},
    {MFX_ERR_UNSUPPORTED, "MFX_ERR_UNSUPPORTED",
     "the Intel graphics or its media runtime does not support this video or these settings"},
    {MFX_ERR_MEMORY_ALLOC, "MFX_ERR_MEMORY_ALLOC",
     "the Intel media runtime ran out of memory or picture buffers; close other programs"},
    {MFX_ERR_NOT_ENOUGH_BUFFER, "MFX_ERR_NOT_ENOUGH_BUFFER",
     "a picture did not fit the Intel media runtime's buffer"},
    {MFX_ERR_INVALID_HANDLE, "MFX_ERR_INVALID_HANDLE", kRefused},
    {MFX_ERR_LOCK_MEMORY, "MFX_ERR_LOCK_MEMORY",
     "the Intel media runtime could not reach a picture's memory"},
    {MFX_ERR_NOT_INITIALIZED, "MFX_ERR_NOT_INITIALIZED", "the Intel media runtime was not ready"},
    {MFX_ERR_NOT_FOUND, "MFX_ERR_NOT_FOUND",
     "the Intel media runtime found nothing free to work with"},
    {MFX_ERR_MORE_DATA, "MFX_ERR_MORE_DATA",
     "the video ended before the Intel media runtime had what it needs"},
    {MFX_ERR_MORE_SURFACE, "MFX_ERR_MORE_SURFACE",
     "the Intel media runtime needs more picture buffers than it was given"},
    {MFX_ERR_ABORTED, "MFX_ERR_ABORTED", "the Intel media runtime stopped the work"},
    {MFX_ERR_DEVICE_LOST, "MFX_ERR_DEVICE_LOST",
     "the Intel graphics device was lost; restart the computer to use it again"},
    {MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, "MFX_ERR_INCOMPATIBLE_VIDEO_PARAM",
     "the video changes its format where the Intel media runtime cannot follow"},
    {MFX_ERR_INVALID_VIDEO_PARAM, "MFX_ERR_INVALID_VIDEO_PARAM",
     "the Intel media runtime refused the settings for this video"},
    {MFX_ERR_UNDEFINED_BEHAVIOR, "MFX_ERR_UNDEFINED_BEHAVIOR", kRefused},
    {MFX_ERR_DEVICE_FAILED, "MFX_ERR_DEVICE_FAILED",
     "the Intel graphics device failed; restart the computer to use it again"},
    {MFX_ERR_MORE_BITSTREAM, "MFX_ERR_MORE_BITSTREAM",
     "the Intel media runtime needs a larger output buffer"},
    {MFX_ERR_INCOMPATIBLE_AUDIO_PARAM, "MFX_ERR_INCOMPATIBLE_AUDIO_PARAM", kRefused},
    {MFX_ERR_INVALID_AUDIO_PARAM, "MFX_ERR_INVALID_AUDIO_PARAM", kRefused},
    {MFX_ERR_GPU_HANG, "MFX_ERR_GPU_HANG",
     "the Intel graphics device stopped responding; restart the computer to use it again"},
    {MFX_ERR_REALLOC_SURFACE, "MFX_ERR_REALLOC_SURFACE",
     "the Intel media runtime needs larger picture buffers than it was given"},
    {MFX_WRN_IN_EXECUTION, "MFX_WRN_IN_EXECUTION",
     "the Intel graphics device did not finish a picture in time"},
    {MFX_WRN_DEVICE_BUSY, "MFX_WRN_DEVICE_BUSY",
     "the Intel graphics device stayed busy; close other programs that use it"},
    {MFX_WRN_VIDEO_PARAM_CHANGED, "MFX_WRN_VIDEO_PARAM_CHANGED",
     "the video changes its format where the Intel media runtime cannot follow"},
    {MFX_WRN_PARTIAL_ACCELERATION, "MFX_WRN_PARTIAL_ACCELERATION",
     "the Intel graphics device can only do part of the work"},
    {MFX_WRN_INCOMPATIBLE_VIDEO_PARAM, "MFX_WRN_INCOMPATIBLE_VIDEO_PARAM",
     "the Intel media runtime refused the settings for this video"},
    {MFX_WRN_VALUE_NOT_CHANGED, "MFX_WRN_VALUE_NOT_CHANGED",
     "the Intel media runtime refused the settings for this video"},
    {MFX_WRN_OUT_OF_RANGE, "MFX_WRN_OUT_OF_RANGE",
     "the Intel media runtime refused the settings for this video"},
    {MFX_WRN_FILTER_SKIPPED, "MFX_WRN_FILTER_SKIPPED",
     "the Intel media runtime left out part of the work"},
    {MFX_WRN_INCOMPATIBLE_AUDIO_PARAM, "MFX_WRN_INCOMPATIBLE_AUDIO_PARAM", kRefused},
    {MFX_ERR_NONE_PARTIAL_OUTPUT, "MFX_ERR_NONE_PARTIAL_OUTPUT",
     "the Intel media runtime gave only part of a picture"},
    {MFX_TASK_WORKING, "MFX_TASK_WORKING", "the Intel graphics device was still working"},
    {MFX_TASK_BUSY, "MFX_TASK_BUSY", "the Intel graphics device stayed busy"},
}};

// A linear scan; when two entries share a code, the first one wins.
const Meaning* Find(mfxStatus status) {
  for (const Meaning& m : kStatuses)
    if (m.code == status) return &m;
  return nullptr;
}

}  // namespace

std::string MfxStatusText(mfxStatus status) {
  if (const Meaning* m = Find(status))
    return std::string(m->name) + " (" + std::to_string(status) + ")";
  return "Media SDK status " + std::to_string(status);
}

std::string MfxStatusWords(mfxStatus status) {
  if (const Meaning* m = Find(status)) return m->words;
  // Any code missing from the table gets a generic sentence that advises a restart.
  return "the Intel media runtime failed; restart the computer to use it again";
}

std::string MfxFailure::Text() const {
  // The runtime's own calls are named MFX...; our steps say what they did in words.
  if (step.starts_with("MFX")) return MfxStatusWords(status);
  // For a step such as "allocating the encode tasks", the text becomes "allocating the encode
  // tasks failed", and the status stays out of the user's text.
  return step + " failed";
}

std::string MfxFailure::Detail() const {
  // Always names both the step and the status, for the debug line EncodePipeline::Fail writes.
  return step + " answered " + MfxStatusText(status);
}

}  // namespace quarvix
