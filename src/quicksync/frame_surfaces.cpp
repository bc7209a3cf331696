/*
 * Keeps one component's surfaces over frames from the system-memory allocator. Allocate locks each
 * frame once so its plane pointers stay valid until Free. The search functions look for a surface
 * whose Locked counter the runtime has dropped to zero. WaitForFreeSurface repeats that scan in 10
 * ms steps.
 */
#include "quicksync/frame_surfaces.h"

#include <atomic>
#include <thread>

#include "quicksync/sys_mem_frame_allocator.h"

namespace quarvix {

bool IsSurfaceLocked(mfxFrameSurface1& surface) {
  return std::atomic_ref<mfxU16>(surface.Data.Locked).load(std::memory_order_acquire) != 0;
}

uint16_t FindFreeSurface(std::vector<mfxFrameSurface1>& surfaces) {
  // The scan stops below kNoFreeSurface, so a real index can never equal the marker.
  for (size_t i = 0; i < surfaces.size() && i < kNoFreeSurface; ++i)
    if (!IsSurfaceLocked(surfaces[i])) return static_cast<uint16_t>(i);
  return kNoFreeSurface;
}

uint16_t WaitForFreeSurface(std::vector<mfxFrameSurface1>& surfaces,
                            std::chrono::milliseconds timeout,
                            const std::function<bool()>& stopRequested) {
  constexpr std::chrono::milliseconds kStep{10};
  std::chrono::milliseconds waited{0};
  for (;;) {
    const uint16_t index = FindFreeSurface(surfaces);
    // A zero timeout makes exactly one scan; a surface found on the last pass is still returned.
    if (index != kNoFreeSurface || waited >= timeout) return index;
    if (stopRequested && stopRequested()) return kNoFreeSurface;
    std::this_thread::sleep_for(kStep);
    waited += kStep;
  }
}

mfxStatus FrameSurfaces::Allocate(const mfxFrameAllocRequest& request, const mfxFrameInfo& info) {
  // Freeing first lets Allocate be called again without keeping the earlier frames.
  Free();
  if (const mfxStatus status = allocator_.Alloc(request, response_); status != MFX_ERR_NONE)
    return status;
  surfaces_.assign(response_.NumFrameActual, mfxFrameSurface1{});
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    mfxFrameSurface1& surface = surfaces_[i];
    surface.Info = info;
    surface.Data.MemId = response_.mids[i];
    if (const mfxStatus status = allocator_.Lock(surface.Data.MemId, surface.Data);
        status != MFX_ERR_NONE) {
      // A failed lock unwinds everything made so far and leaves the set empty.
      Free();
      return status;
    }
  }
  return MFX_ERR_NONE;
}

void FrameSurfaces::Free() {
  for (mfxFrameSurface1& surface : surfaces_)
    if (surface.Data.Y) allocator_.Unlock(surface.Data.MemId, surface.Data);
  surfaces_.clear();
  if (response_.mids) allocator_.Free(response_);
  response_ = {};
}

}  // namespace quarvix
