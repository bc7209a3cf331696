// The system-memory frames behind every Media SDK surface of a pipeline. The allocator is not
// handed to the Media SDK session: it only manages the application's own surface memory, which
// the pipelines map once (Lock) and keep mapped until they free it.
#pragma once

#include <mfxstructures.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarvix {

// Bytes of one NV12 frame buffer for `info`: width and height rounded up to 32, 12 bits a pixel.
size_t Nv12FrameBytes(const mfxFrameInfo& info);

class SysMemFrameAllocator {
 public:
  SysMemFrameAllocator() = default;
  ~SysMemFrameAllocator();
  SysMemFrameAllocator(const SysMemFrameAllocator&) = delete;
  SysMemFrameAllocator& operator=(const SysMemFrameAllocator&) = delete;

  // Makes NumFrameSuggested frames of the request (at least NumFrameMin, else nothing is kept and
  // the answer is MFX_ERR_MEMORY_ALLOC) and hands their ids out in `response`. The request must
  // name a component (FROM_ENCODE, FROM_DECODE, FROM_VPPIN or FROM_VPPOUT) and system memory,
  // and the NV12 layout, else MFX_ERR_UNSUPPORTED. A decoder's external frames are shared: a
  // second such request gets the same frames while they last.
  mfxStatus Alloc(const mfxFrameAllocRequest& request, mfxFrameAllocResponse& response);
  // Gives back what Alloc handed out; a response that Alloc did not give is
  // MFX_ERR_INVALID_HANDLE. Shared decoder frames go when their last holder frees them.
  mfxStatus Free(mfxFrameAllocResponse& response);
  // Sets the plane pointers (Y, UV with U and V inside it) and the pitch of frame `mid`;
  // MFX_ERR_INVALID_HANDLE for an id that is not one of this allocator's live frames.
  mfxStatus Lock(mfxMemId mid, mfxFrameData& data);
  // Clears what Lock set.
  mfxStatus Unlock(mfxMemId mid, mfxFrameData& data);

  // Frames made and not yet released.
  size_t LiveFrames() const;

 private:
  struct Frame {
    mfxFrameInfo info{};
    uint32_t pitch = 0;
    uint32_t height32 = 0;
    std::unique_ptr<uint8_t[]> bytes;
  };
  struct Response {
    std::vector<std::unique_ptr<Frame>> frames;
    std::unique_ptr<mfxMemId[]> mids;
  };

  mfxStatus MakeFrames(const mfxFrameAllocRequest& request, Response& out);
  Frame* Find(mfxMemId mid) const;

  std::unique_ptr<Response> decoderResponse_;
  int decoderHolders_ = 0;
  std::vector<std::unique_ptr<Response>> responses_;
};

}  // namespace quarvix
