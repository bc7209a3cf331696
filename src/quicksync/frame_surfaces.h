// The Media SDK surfaces of one component: frames from the pipeline's allocator, each mapped once
// when it is made and kept mapped until the surfaces are freed, and the search for one the Media
// SDK does not hold.
#pragma once

#include <mfxstructures.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarvix {

class SysMemFrameAllocator;

// No free surface (FindFreeSurface, WaitForFreeSurface).
inline constexpr uint16_t kNoFreeSurface = 0xFFFF;

// Whether the Media SDK still holds the surface. Its own threads change the counter, so it is
// read atomically.
bool IsSurfaceLocked(mfxFrameSurface1& surface);

// Index of the first surface the Media SDK does not hold, or kNoFreeSurface.
uint16_t FindFreeSurface(std::vector<mfxFrameSurface1>& surfaces);

// FindFreeSurface, looking again every 10 ms while none is free, for at most `timeout` and
// only while `stopRequested` (optional) says no.
uint16_t WaitForFreeSurface(std::vector<mfxFrameSurface1>& surfaces,
                            std::chrono::milliseconds timeout,
                            const std::function<bool()>& stopRequested = {});

class FrameSurfaces {
 public:
  explicit FrameSurfaces(SysMemFrameAllocator& allocator) : allocator_(allocator) {}
  ~FrameSurfaces() { Free(); }
  FrameSurfaces(const FrameSurfaces&) = delete;
  FrameSurfaces& operator=(const FrameSurfaces&) = delete;

  // Allocates the request's frames and makes one surface per frame, with `info` and the frame
  // mapped. The allocator's status, or MFX_ERR_MEMORY_ALLOC.
  mfxStatus Allocate(const mfxFrameAllocRequest& request, const mfxFrameInfo& info);
  // Unmaps and gives every frame back. Only once the Media SDK no longer holds them: after the
  // component that used them was closed.
  void Free();

  std::vector<mfxFrameSurface1>& surfaces() { return surfaces_; }
  bool empty() const { return surfaces_.empty(); }

 private:
  SysMemFrameAllocator& allocator_;
  mfxFrameAllocResponse response_{};
  std::vector<mfxFrameSurface1> surfaces_;
};

}  // namespace quarvix
