#include "quicksync/probe_quick_sync.h"

#include "platform/cached_probe.h"
#include "quicksync/mfx_dispatcher.h"

namespace quarvix {

bool ProbeQuickSyncFrom(const std::string& library) {
  MfxDispatcher dispatcher;
  if (dispatcher.Load(library) != MFX_ERR_NONE) return false;
  mfxVersion version{};
  version.Major = 1;
  version.Minor = 4;
  mfxSession session = nullptr;
  if (dispatcher.functions().init(MFX_IMPL_HARDWARE, &version, &session) != MFX_ERR_NONE) {
    return false;
  }
  dispatcher.functions().close(session);
  return true;
}

bool ProbeQuickSync() {
  static CachedProbe cache;
  return cache.Get([] { return ProbeQuickSyncFrom(kMfxDispatcherName) ? 1 : 0; }) != 0;
}

}  // namespace quarvix
