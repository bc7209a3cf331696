#include "quicksync/mfx_dispatcher.h"

namespace quarvix {

mfxStatus MfxDispatcher::Load(const std::string& library) {
  functions_ = {};
  if (!library_.Open(library)) return MFX_ERR_UNSUPPORTED;
  MfxFunctions f;
  f.init = library_.Function<decltype(MFXInit)>("MFXInit");
  f.close = library_.Function<decltype(MFXClose)>("MFXClose");
  f.queryImpl = library_.Function<decltype(MFXQueryIMPL)>("MFXQueryIMPL");
  if (!f.init || !f.close || !f.queryImpl) {
    library_.Close();
    return MFX_ERR_UNSUPPORTED;
  }
  functions_ = f;
  return MFX_ERR_NONE;
}

}  // namespace quarvix
