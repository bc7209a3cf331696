// Stand-in for the NVENC library. It checks the structure and API versions as the driver
// does, and opens a session on any CUDA context; every other call is refused.
//   STAND_IN_REFUSING_SESSION    nvEncOpenEncodeSessionEx fails (a GPU without NVENC)
//   STAND_IN_WITHOUT_ENTRY       NvEncodeAPICreateInstance is not exported
#include <ffnvcodec/nvEncodeAPI.h>

#include <string_view>

namespace {

// Counts of sessions ever opened and of sessions not yet destroyed, read by tests through
// StandInCounter.
int sessionsOpened = 0;
int sessionsAlive = 0;

}  // namespace

// Answers a counter by name; any name other than the two kept gives -1, so a misspelt name in a
// test cannot read as a passing zero.
extern "C" int StandInCounter(const char* name) {
  const std::string_view what(name);
  if (what == "sessionsOpened") return sessionsOpened;
  if (what == "sessionsAlive") return sessionsAlive;
  return -1;
}

#ifndef STAND_IN_WITHOUT_ENTRY
namespace {

#ifdef STAND_IN_REFUSING_SESSION
constexpr bool kRefusesSession = true;
#else
constexpr bool kRefusesSession = false;
#endif

// Its address is the one encoder handle that every opened session gets, and DestroyEncoder accepts
// no other pointer.
int session;

// Takes any argument list, so one template fills every refused slot of the function list whatever
// that slot's parameters are.
template <class... Args>
NVENCSTATUS NVENCAPI Unimplemented(Args...) {
  return NV_ENC_ERR_UNIMPLEMENTED;
}

// Checks run in the order pointers, versions, device, and only after all of them pass does a
// refusing build fail the call, so a caller with a wrong version still sees
// NV_ENC_ERR_INVALID_VERSION.
NVENCSTATUS NVENCAPI OpenEncodeSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params,
                                         void** encoder) {
  if (!params || !encoder) return NV_ENC_ERR_INVALID_PTR;
  if (params->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER ||
      params->apiVersion != NVENCAPI_VERSION) {
    return NV_ENC_ERR_INVALID_VERSION;
  }
  if (params->deviceType != NV_ENC_DEVICE_TYPE_CUDA || !params->device) {
    return NV_ENC_ERR_INVALID_DEVICE;
  }
  if (kRefusesSession) return NV_ENC_ERR_NO_ENCODE_DEVICE;
  *encoder = &session;
  ++sessionsOpened;
  ++sessionsAlive;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI DestroyEncoder(void* encoder) {
  // A destroy with no session alive is refused, so sessionsAlive never drops below zero.
  if (encoder != &session || sessionsAlive == 0) return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  --sessionsAlive;
  return NV_ENC_SUCCESS;
}

}  // namespace

extern "C" NVENCSTATUS NVENCAPI NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  if (!list) return NV_ENC_ERR_INVALID_PTR;
  // The list's version must match the header's exactly; slots not assigned below keep whatever the
  // caller put in them.
  if (list->version != NV_ENCODE_API_FUNCTION_LIST_VER) return NV_ENC_ERR_INVALID_VERSION;
  list->nvEncOpenEncodeSessionEx = OpenEncodeSessionEx;
  list->nvEncDestroyEncoder = DestroyEncoder;
  list->nvEncGetEncodeGUIDCount = Unimplemented;
  list->nvEncGetEncodeGUIDs = Unimplemented;
  list->nvEncGetEncodeCaps = Unimplemented;
  list->nvEncGetEncodePresetConfig = Unimplemented;
  list->nvEncInitializeEncoder = Unimplemented;
  list->nvEncCreateInputBuffer = Unimplemented;
  list->nvEncDestroyInputBuffer = Unimplemented;
  list->nvEncCreateBitstreamBuffer = Unimplemented;
  list->nvEncDestroyBitstreamBuffer = Unimplemented;
  list->nvEncRegisterAsyncEvent = Unimplemented;
  list->nvEncUnregisterAsyncEvent = Unimplemented;
  list->nvEncLockInputBuffer = Unimplemented;
  list->nvEncUnlockInputBuffer = Unimplemented;
  list->nvEncEncodePicture = Unimplemented;
  list->nvEncLockBitstream = Unimplemented;
  list->nvEncUnlockBitstream = Unimplemented;
  return NV_ENC_SUCCESS;
}
#endif
