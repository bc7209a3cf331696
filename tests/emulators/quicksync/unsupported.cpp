// The rest of the dispatcher's entry points that the FFmpeg libraries of this system link
// against: this runtime stands in for the whole libmfx.so.1 of a process, and offers none of
// these.
#include <mfxplugin.h>
#include <mfxvideo.h>

extern "C" {

mfxStatus MFXInitEx(mfxInitParam, mfxSession*) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXJoinSession(mfxSession, mfxSession) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXVideoCORE_SetHandle(mfxSession, mfxHandleType, mfxHDL) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXVideoCORE_GetHandle(mfxSession, mfxHandleType, mfxHDL*) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXVideoCORE_SetFrameAllocator(mfxSession, mfxFrameAllocator*) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXVideoENCODE_Reset(mfxSession, mfxVideoParam*) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXVideoVPP_Init(mfxSession, mfxVideoParam*) {
  return MFX_ERR_UNSUPPORTED;
}
mfxStatus MFXVideoVPP_Close(mfxSession) {
  return MFX_ERR_NOT_INITIALIZED;
}
mfxStatus MFXVideoVPP_RunFrameVPPAsync(mfxSession, mfxFrameSurface1*, mfxFrameSurface1*,
                                       mfxExtVppAuxData*, mfxSyncPoint*) {
  return MFX_ERR_NOT_INITIALIZED;
}
mfxStatus MFXVideoUSER_Load(mfxSession, const mfxPluginUID*, mfxU32) {
  return MFX_ERR_UNSUPPORTED;
}

}  // extern "C"
