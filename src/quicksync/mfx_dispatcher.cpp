/*
 * Resolves the Media SDK entry points by name from the opened library into a fresh table, in two
 * tiers.
 */
#include "quicksync/mfx_dispatcher.h"

namespace quarvix {

mfxStatus MfxDispatcher::Load(const std::string& library) {
  // The table is cleared first, so a failed Load leaves no pointers into an earlier library.
  functions_ = {};
  hasPipelines_ = false;
  if (!library_.Open(library)) return MFX_ERR_UNSUPPORTED;
  MfxFunctions f;
  const auto resolve = [this]<class F>(F*& entry, const char* name) {
    entry = library_.Function<F>(name);
    return entry != nullptr;
  };
  // The three session functions are required; missing any of them closes the library and fails.
  if (!resolve(f.init, "MFXInit") || !resolve(f.close, "MFXClose") ||
      !resolve(f.queryImpl, "MFXQueryIMPL")) {
    library_.Close();
    return MFX_ERR_UNSUPPORTED;
  }
  // Because &= does not short-circuit, every pipeline lookup runs even after one fails. The table
  // keeps whatever exists, and HasPipelines tells whether all of it does.
  bool all = true;
  all &= resolve(f.queryVersion, "MFXQueryVersion");
  all &= resolve(f.syncOperation, "MFXVideoCORE_SyncOperation");
  all &= resolve(f.decodeHeader, "MFXVideoDECODE_DecodeHeader");
  all &= resolve(f.decodeQuery, "MFXVideoDECODE_Query");
  all &= resolve(f.decodeQueryIOSurf, "MFXVideoDECODE_QueryIOSurf");
  all &= resolve(f.decodeInit, "MFXVideoDECODE_Init");
  all &= resolve(f.decodeClose, "MFXVideoDECODE_Close");
  all &= resolve(f.decodeFrameAsync, "MFXVideoDECODE_DecodeFrameAsync");
  all &= resolve(f.encodeQuery, "MFXVideoENCODE_Query");
  all &= resolve(f.encodeQueryIOSurf, "MFXVideoENCODE_QueryIOSurf");
  all &= resolve(f.encodeInit, "MFXVideoENCODE_Init");
  all &= resolve(f.encodeClose, "MFXVideoENCODE_Close");
  all &= resolve(f.encodeGetVideoParam, "MFXVideoENCODE_GetVideoParam");
  all &= resolve(f.encodeFrameAsync, "MFXVideoENCODE_EncodeFrameAsync");
  functions_ = f;
  hasPipelines_ = all;
  return MFX_ERR_NONE;
}

}  // namespace quarvix
