/*
 * Backs Media SDK surfaces with zeroed system-memory NV12 buffers whose pitch and height are
 * rounded up to 32. Each Alloc makes a Response that owns its frames and an id array; an id is the
 * Frame's own address, and Find checks it against the live responses before Lock or Unlock uses
 * it. Decoder external-frame requests share one response counted by holders. Every other request
 * gets its own response, which Free releases when both its ids and count match.
 */
#include "quicksync/sys_mem_frame_allocator.h"

#include <algorithm>
#include <new>

namespace quarvix {

namespace {

constexpr uint32_t Align32(uint32_t value) {
  // 1080 becomes 1088; 1920 stays 1920.
  return (value + 31) & ~31u;
}

constexpr uint16_t kFromAnyComponent = MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_FROM_DECODE |
                                       MFX_MEMTYPE_FROM_VPPIN | MFX_MEMTYPE_FROM_VPPOUT;

bool IsSharedDecoderRequest(uint16_t type) {
  return (type & MFX_MEMTYPE_EXTERNAL_FRAME) && (type & MFX_MEMTYPE_FROM_DECODE);
}

}  // namespace

size_t Nv12FrameBytes(const mfxFrameInfo& info) {
  // For 1920 x 1080 this is 1920 x 1088 x 3 / 2 = 3133440 bytes.
  return size_t{Align32(info.Width)} * Align32(info.Height) * 3 / 2;
}

SysMemFrameAllocator::~SysMemFrameAllocator() = default;

mfxStatus SysMemFrameAllocator::MakeFrames(const mfxFrameAllocRequest& request, Response& out) {
  if (request.Info.FourCC != MFX_FOURCC_NV12) return MFX_ERR_UNSUPPORTED;
  // Allocation stops at the first buffer that cannot be had, keeping the frames made so far.
  for (uint16_t i = 0; i < request.NumFrameSuggested; ++i) {
    auto frame = std::make_unique<Frame>();
    frame->info = request.Info;
    frame->pitch = Align32(request.Info.Width);
    frame->height32 = Align32(request.Info.Height);
    // Zeroed: an encoder reads the rows between the picture and the aligned height too.
    frame->bytes.reset(new (std::nothrow) uint8_t[Nv12FrameBytes(request.Info)]());
    if (!frame->bytes) break;
    out.frames.push_back(std::move(frame));
  }
  // Fewer than NumFrameSuggested is accepted as long as NumFrameMin is met; the empty check also
  // refuses zero frames when NumFrameMin is 0.
  if (out.frames.empty() || out.frames.size() < request.NumFrameMin) {
    out.frames.clear();
    return MFX_ERR_MEMORY_ALLOC;
  }
  out.mids.reset(new mfxMemId[out.frames.size()]);
  // The id handed to the runtime is the Frame pointer itself.
  for (size_t i = 0; i < out.frames.size(); ++i) out.mids[i] = out.frames[i].get();
  return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Alloc(const mfxFrameAllocRequest& request,
                                      mfxFrameAllocResponse& response) {
  if (request.NumFrameSuggested == 0) return MFX_ERR_MEMORY_ALLOC;
  if (!(request.Type & kFromAnyComponent) || !(request.Type & MFX_MEMTYPE_SYSTEM_MEMORY))
    return MFX_ERR_UNSUPPORTED;

  const auto handOut = [&response](const Response& made) {
    response.mids = made.mids.get();
    response.NumFrameActual = static_cast<mfxU16>(made.frames.size());
  };
  if (IsSharedDecoderRequest(request.Type)) {
    if (decoderResponse_) {
      // A later decoder request that needs more frames than the shared set has is refused rather
      // than given a second set.
      if (decoderResponse_->frames.size() < request.NumFrameMin) return MFX_ERR_MEMORY_ALLOC;
      ++decoderHolders_;
      handOut(*decoderResponse_);
      return MFX_ERR_NONE;
    }
    auto made = std::make_unique<Response>();
    if (const mfxStatus status = MakeFrames(request, *made); status != MFX_ERR_NONE) return status;
    decoderResponse_ = std::move(made);
    decoderHolders_ = 1;
    handOut(*decoderResponse_);
    return MFX_ERR_NONE;
  }
  auto made = std::make_unique<Response>();
  if (const mfxStatus status = MakeFrames(request, *made); status != MFX_ERR_NONE) return status;
  handOut(*made);
  responses_.push_back(std::move(made));
  return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Free(mfxFrameAllocResponse& response) {
  if (!response.mids) return MFX_ERR_NULL_PTR;
  const auto same = [&response](const Response& r) {
    // Both the id array and the count must match, so a response changed since Alloc is not taken
    // for another one.
    return r.mids.get() == response.mids && r.frames.size() == response.NumFrameActual;
  };
  if (decoderResponse_ && same(*decoderResponse_)) {
    if (--decoderHolders_ == 0) decoderResponse_.reset();
  } else {
    const auto it = std::find_if(responses_.begin(), responses_.end(),
                                 [&same](const auto& r) { return same(*r); });
    if (it == responses_.end()) return MFX_ERR_INVALID_HANDLE;
    responses_.erase(it);
  }
  response.mids = nullptr;
  response.NumFrameActual = 0;
  return MFX_ERR_NONE;
}

SysMemFrameAllocator::Frame* SysMemFrameAllocator::Find(mfxMemId mid) const {
  const auto holds = [mid](const Response& r) {
    return std::any_of(r.frames.begin(), r.frames.end(),
                       [mid](const auto& frame) { return frame.get() == mid; });
  };
  if (mid && ((decoderResponse_ && holds(*decoderResponse_)) ||
              std::any_of(responses_.begin(), responses_.end(),
                          [&holds](const auto& r) { return holds(*r); })))
    return static_cast<Frame*>(mid);
  return nullptr;
}

mfxStatus SysMemFrameAllocator::Lock(mfxMemId mid, mfxFrameData& data) {
  Frame* frame = Find(mid);
  if (!frame) return MFX_ERR_INVALID_HANDLE;
  data.Y = frame->bytes.get();
  // The UV plane starts after the aligned luma height, pitch x height32 bytes in; V is the odd
  // byte of each interleaved pair.
  data.UV = data.Y + size_t{frame->pitch} * frame->height32;
  data.V = data.UV + 1;
  data.PitchHigh = static_cast<mfxU16>(frame->pitch >> 16);
  data.PitchLow = static_cast<mfxU16>(frame->pitch & 0xFFFF);
  return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Unlock(mfxMemId mid, mfxFrameData& data) {
  if (!Find(mid)) return MFX_ERR_INVALID_HANDLE;
  data.Y = nullptr;
  data.UV = nullptr;
  data.V = nullptr;
  data.PitchHigh = 0;
  data.PitchLow = 0;
  return MFX_ERR_NONE;
}

size_t SysMemFrameAllocator::LiveFrames() const {
  // The shared decoder set counts once, however many holders it has.
  size_t live = decoderResponse_ ? decoderResponse_->frames.size() : 0;
  for (const auto& r : responses_) live += r->frames.size();
  return live;
}

}  // namespace quarvix
