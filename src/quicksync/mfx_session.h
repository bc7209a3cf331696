// One Media SDK session: opened with the hardware implementation at API 1.4 or newer, closed
// when its owner goes.
#pragma once

#include <mfxvideo.h>

#include <chrono>
#include <functional>
#include <string>

#include "quicksync/mfx_dispatcher.h"

namespace quarvix {

class MfxSession {
 public:
  explicit MfxSession(const MfxFunctions& mfx) : mfx_(mfx) {}
  ~MfxSession() { Close(); }
  MfxSession(const MfxSession&) = delete;
  MfxSession& operator=(const MfxSession&) = delete;

  // MFXInit's status; `impl` is MFX_IMPL_HARDWARE or MFX_IMPL_SOFTWARE.
  mfxStatus Open(mfxIMPL impl);
  void Close();

  // Waits for an asynchronous operation: MFXVideoCORE_SyncOperation in short waits, for at most
  // `limit`. Its status; MFX_WRN_IN_EXECUTION when the operation did not finish in time,
  // MFX_ERR_ABORTED when `stopRequested` (optional) said yes meanwhile.
  mfxStatus Sync(mfxSyncPoint point, std::chrono::milliseconds limit,
                 const std::function<bool()>& stopRequested) const;

  mfxSession get() const { return session_; }
  explicit operator bool() const { return session_ != nullptr; }
  // What serves the session, for the log: "hardware, API 1.35".
  std::string Describe() const;

 private:
  const MfxFunctions& mfx_;
  mfxSession session_ = nullptr;
};

}  // namespace quarvix
