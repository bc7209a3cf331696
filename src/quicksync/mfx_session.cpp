/*
 * Wraps one session handle: Open replaces any earlier session, Sync waits in slices that can be
 * stopped, and Describe names what serves the session.
 */
#include "quicksync/mfx_session.h"

#include <algorithm>
#include <cstdint>

namespace quarvix {

mfxStatus MfxSession::Open(mfxIMPL impl) {
  Close();
  if (!mfx_.init) return MFX_ERR_NOT_INITIALIZED;
  mfxVersion version{};
  version.Major = 1;
  // 1.4 is the lowest API version asked for.
  version.Minor = 4;
  mfxSession session = nullptr;
  const mfxStatus status = mfx_.init(impl, &version, &session);
  // The handle is kept only on success, so a failed Open leaves the session closed.
  if (status == MFX_ERR_NONE) session_ = session;
  return status;
}

void MfxSession::Close() {
  if (session_) mfx_.close(session_);
  session_ = nullptr;
}

mfxStatus MfxSession::Sync(mfxSyncPoint point, std::chrono::milliseconds limit,
                           const std::function<bool()>& stopRequested) const {
  // Short waits, so that a stop is noticed while the device works.
  constexpr std::chrono::milliseconds kSlice{100};
  std::chrono::milliseconds waited{0};
  for (;;) {
    // Each wait is the smaller of 100 ms and what is left: a limit of 250 ms waits 100, 100, then
    // 50, then reports MFX_WRN_IN_EXECUTION. A zero limit still makes one call with no wait.
    const std::chrono::milliseconds wait = std::min(kSlice, limit - waited);
    const mfxStatus status = mfx_.syncOperation(
        session_, point, static_cast<mfxU32>(std::max<int64_t>(wait.count(), 0)));
    if (status != MFX_WRN_IN_EXECUTION) return status;
    waited += wait;
    if (waited >= limit) return MFX_WRN_IN_EXECUTION;
    // A stop is checked only after a slice ended unfinished.
    if (stopRequested && stopRequested()) return MFX_ERR_ABORTED;
  }
}

std::string MfxSession::Describe() const {
  if (!session_) return "no session";
  mfxIMPL impl = 0;
  // The session is called software only when the query succeeds and says so; any other answer
  // reads as hardware.
  std::string text = mfx_.queryImpl(session_, &impl) == MFX_ERR_NONE &&
                             MFX_IMPL_BASETYPE(impl) == MFX_IMPL_SOFTWARE
                         ? "software"
                         : "hardware";
  mfxVersion version{};
  // queryVersion is not among the required entry points, so it is checked for null.
  if (mfx_.queryVersion && mfx_.queryVersion(session_, &version) == MFX_ERR_NONE)
    text += ", API " + std::to_string(version.Major) + "." + std::to_string(version.Minor);
  return text;
}

}  // namespace quarvix
