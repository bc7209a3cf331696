// Stand-in for the Media SDK dispatcher, serving one implementation at one API version.
//   STAND_IN_IMPL=MFX_IMPL_HARDWARE   the implementation it serves (hardware or software)
//   STAND_IN_API_MINOR=35             its API version 1.<minor>
//   STAND_IN_WITHOUT_CLOSE            MFXClose is not exported
// A session is opened only for a request of that implementation at a version it has.
#include <mfxvideo.h>

#include <string_view>

namespace {

int initCalls = 0;
int sessionsAlive = 0;
int session;

mfxSession Session() {
  return reinterpret_cast<mfxSession>(&session);
}

}  // namespace

extern "C" {

int StandInCounter(const char* name) {
  const std::string_view what(name);
  if (what == "MFXInit") return initCalls;
  if (what == "sessionsAlive") return sessionsAlive;
  return -1;
}

mfxStatus MFXInit(mfxIMPL impl, mfxVersion* version, mfxSession* out) {
  ++initCalls;
  if (!out) return MFX_ERR_NULL_PTR;
  if (MFX_IMPL_BASETYPE(impl) != STAND_IN_IMPL) return MFX_ERR_UNSUPPORTED;
  if (version && (version->Major != 1 || version->Minor > STAND_IN_API_MINOR)) {
    return MFX_ERR_UNSUPPORTED;
  }
  *out = Session();
  ++sessionsAlive;
  return MFX_ERR_NONE;
}

#ifndef STAND_IN_WITHOUT_CLOSE
mfxStatus MFXClose(mfxSession s) {
  if (s != Session() || sessionsAlive == 0) return MFX_ERR_INVALID_HANDLE;
  --sessionsAlive;
  return MFX_ERR_NONE;
}
#endif

mfxStatus MFXQueryIMPL(mfxSession s, mfxIMPL* impl) {
  if (s != Session() || sessionsAlive == 0) return MFX_ERR_INVALID_HANDLE;
  *impl = STAND_IN_IMPL;
  return MFX_ERR_NONE;
}

}  // extern "C"
