/*
 * Drives one H.264 encode through the Media SDK. Init opens a hardware session and lets the
 * runtime check and correct the parameters. It then sizes and allocates the system-memory surfaces
 * and the task pool, and initialises the encoder. Run copies each fetched frame into a free NV12
 * surface and submits it on an idle task; tasks are completed oldest first and their pictures go
 * to put. Once fetch returns null, null submissions drain the encoder and every task still in
 * flight is synced. Fail keeps only the first failed step, and Close tears down in the order the
 * runtime needs.
 */
#include "quicksync/encode_pipeline.h"

#include <algorithm>
#include <thread>

#include "quicksync/nv12_copy.h"

namespace quarvix {

// The session is only constructed here, not opened. mfx_ is kept by reference, so the function
// table must outlive the pipeline.
EncodePipeline::EncodePipeline(const MfxFunctions& mfx, const EncodeFrameCallbacks& frames,
                               const QuickSyncOptions& options, std::function<bool()> stopRequested,
                               Log log)
    : mfx_(mfx),
      frames_(frames),
      options_(options),
      stopRequested_(std::move(stopRequested)),
      log_(std::move(log)),
      session_(mfx) {}

// Only the first failure is recorded and logged, so a later step that fails as a consequence
// cannot hide the root cause. A warning or MFX_ERR_NONE passed in comes back as MFX_ERR_ABORTED,
// so every caller sees a negative status and stops.
mfxStatus EncodePipeline::Fail(const char* step, mfxStatus status) {
  if (failure_.empty()) {
    failure_ = {step, status};
    log_.Debug("quicksync", "quicksync: " + failure_.Detail());
  }
  return status < MFX_ERR_NONE ? status : MFX_ERR_ABORTED;
}

mfxStatus EncodePipeline::Init(const EncodeParams& params) {
  // All three callbacks are required, and they are checked before the session opens, so a bad
  // binding leaves nothing to undo.
  if (!frames_.fetch || !frames_.release || !frames_.put)
    return Fail("binding the encoder to the job", MFX_ERR_NULL_PTR);
  if (const mfxStatus status = session_.Open(MFX_IMPL_HARDWARE); status != MFX_ERR_NONE)
    return Fail("MFXInit", status);
  params_ = EncoderVideoParam(params, kAsyncDepth);
  signal_ = EncoderSignalInfo(params);
  // params_ points into extensions_ and signal_, both members, so they stay valid for Query,
  // QueryIOSurf and Init, which all read params_.
  extensions_[0] = &signal_.Header;
  params_.ExtParam = extensions_;
  params_.NumExtParam = 1;
  // The runtime corrects what it cannot do as asked (a level, a profile); errors end here.
  const mfxStatus checked = mfx_.encodeQuery(session_.get(), &params_, &params_);
  // Only errors stop the run. A positive warning means the runtime rewrote params_ in place, since
  // it is both input and output, and those corrected values are what gets allocated and
  // initialised.
  if (checked < MFX_ERR_NONE) return Fail("MFXVideoENCODE_Query", checked);
  // The allocator is made before the surfaces, which keep a reference to it; Close resets them in
  // the opposite order.
  allocator_ = std::make_unique<SysMemFrameAllocator>();
  surfaces_ = std::make_unique<FrameSurfaces>(*allocator_);
  return StartComponents();
}

mfxStatus EncodePipeline::AllocateSurfaces() {
  mfxFrameAllocRequest request{};
  const mfxStatus status = mfx_.encodeQueryIOSurf(session_.get(), &params_, &request);
  if (status < MFX_ERR_NONE) return Fail("MFXVideoENCODE_QueryIOSurf", status);
  // The runtime's count for its own pipeline, and one more for each frame in flight.
  const mfxU16 count = static_cast<mfxU16>(request.NumFrameSuggested + kAsyncDepth - 1);
  // If the runtime suggests 3 frames, count is 3 + 4 - 1 = 6. Setting both the minimum and the
  // suggestion to it leaves the allocator no other choice.
  request.NumFrameMin = count;
  request.NumFrameSuggested = count;
  // The memory type bits are ORed onto the runtime's own type bits rather than replacing them.
  request.Type |= MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_ENCODE;
  // The request describes the same frame as each surface gets: the one in params_ after Query's
  // corrections.
  request.Info = params_.mfx.FrameInfo;
  if (const mfxStatus made = surfaces_->Allocate(request, params_.mfx.FrameInfo);
      made != MFX_ERR_NONE)
    return Fail("allocating the encoder's surfaces", made);
  return MFX_ERR_NONE;
}

mfxStatus EncodePipeline::StartComponents() {
  if (const mfxStatus status = AllocateSurfaces(); status != MFX_ERR_NONE) return status;
  // Surfaces are allocated before encodeInit. encoderOpen_ is set as soon as Init succeeds, so
  // Close still calls encodeClose if task allocation fails after it.
  const mfxStatus status = mfx_.encodeInit(session_.get(), &params_);
  if (status < MFX_ERR_NONE) return Fail("MFXVideoENCODE_Init", status);
  encoderOpen_ = true;
  // Room for any picture of the frame size; the runtime asks for more when it needs it.
  const mfxFrameInfo& info = params_.mfx.FrameInfo;
  // For example, 1920x1088 gives 1920 * 1088 * 4 = 8,355,840 bytes per task. The product is taken
  // in 32 bits.
  const uint32_t bufferBytes = uint32_t{info.Width} * info.Height * 4;
  // 2 * kAsyncDepth gives 8 tasks.
  if (const mfxStatus made = tasks_.Init(2 * kAsyncDepth, bufferBytes); made != MFX_ERR_NONE)
    return Fail("allocating the encode tasks", made);
  return MFX_ERR_NONE;
}

mfxStatus EncodePipeline::WritePicture(mfxBitstream& bitstream) {
  // Only the valid bytes from DataOffset go to the writer. A refusal becomes a recorded failure,
  // and picturesWritten_ counts only the pictures that were accepted.
  if (!frames_.put(bitstream.Data + bitstream.DataOffset, bitstream.DataLength))
    return Fail("handing a picture to the writer", MFX_ERR_NOT_ENOUGH_BUFFER);
  ++picturesWritten_;
  return MFX_ERR_NONE;
}

mfxStatus EncodePipeline::CompleteOldestTask() {
  const mfxStatus status = tasks_.CompleteOldestTask(
      session_, options_.encodeSyncWait, stopRequested_,
      [this](mfxBitstream& bitstream) { return WritePicture(bitstream); });
  // MFX_ERR_NOT_FOUND means nothing is in flight, which the final drain loop takes as the end. An
  // abort during a requested stop is passed up without being recorded as a runtime failure.
  if (status == MFX_ERR_NONE || status == MFX_ERR_NOT_FOUND) return status;
  if (status == MFX_ERR_ABORTED && Stopping()) return status;
  // Anything else also goes through Fail, including MFX_WRN_IN_EXECUTION after a sync timeout, and
  // Fail turns it negative.
  return Fail("MFXVideoCORE_SyncOperation", status);
}

mfxStatus EncodePipeline::AcquireTask(EncodeTask*& task) {
  task = tasks_.IdleTask();
  if (task) return MFX_ERR_NONE;
  // With every task busy, the oldest in-flight task is completed, then the pool is asked again; a
  // second miss is a failure.
  if (const mfxStatus status = CompleteOldestTask(); status != MFX_ERR_NONE) return status;
  task = tasks_.IdleTask();
  return task ? MFX_ERR_NONE : Fail("finding an idle encode task", MFX_ERR_NOT_FOUND);
}

mfxStatus EncodePipeline::LoadFrame(mfxFrameSurface1& surface) {
  const uint8_t* frame = frames_.fetch(framesLoaded_);
  // A null frame is the end of input: MFX_ERR_MORE_DATA makes Run start draining.
  if (!frame) return MFX_ERR_MORE_DATA;
  if (surface.Info.FourCC != MFX_FOURCC_NV12)
    return Fail("loading a frame into a surface that is not NV12", MFX_ERR_UNSUPPORTED);
  I420ToNv12(frame, surface);
  // The surface holds the frame now, so its pool slot is free for the decoder at once.
  frames_.release(framesLoaded_);
  // framesLoaded_ is both the frame number given to fetch and release and the count of frames
  // loaded. It advances only after a successful copy.
  ++framesLoaded_;
  return MFX_ERR_NONE;
}

mfxStatus EncodePipeline::GrowTaskBuffer(MfxBitstream& bitstream) {
  mfxVideoParam current{};
  const mfxStatus status = mfx_.encodeGetVideoParam(session_.get(), &current);
  if (status < MFX_ERR_NONE) return Fail("MFXVideoENCODE_GetVideoParam", status);
  // For example, BufferSizeInKB 3000 with multiplier 2 gives 6,000,000 bytes; a multiplier of 0
  // counts as 1. The product is clamped to 32 bits.
  const uint64_t bytes = uint64_t{current.mfx.BufferSizeInKB} * 1000 *
                         std::max<uint16_t>(current.mfx.BRCParamMultiplier, 1);
  const mfxStatus grown =
      bitstream.Grow(static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
  // If the reported size is not larger than the current buffer, Grow returns MFX_ERR_UNSUPPORTED.
  // The run then ends instead of retrying forever.
  if (grown != MFX_ERR_NONE) return Fail("growing an encode task's buffer", grown);
  return MFX_ERR_NONE;
}

mfxStatus EncodePipeline::Submit(mfxFrameSurface1* surface, EncodeTask& task) {
  for (;;) {
    const mfxStatus status =
        mfx_.encodeFrameAsync(session_.get(), nullptr, surface, &task.bitstream.get(), &task.sync);
    // Success is judged by the sync point being set, not by the status, since a warning can come
    // back with a picture scheduled.
    if (task.sync) {
      tasks_.Submitted(task);
      return MFX_ERR_NONE;
    }
    if (status == MFX_WRN_DEVICE_BUSY) {
      if (Stopping()) return MFX_ERR_ABORTED;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (status == MFX_ERR_NOT_ENOUGH_BUFFER) {
      // After growing, the loop repeats the same call with the larger buffer.
      if (const mfxStatus grown = GrowTaskBuffer(task.bitstream); grown != MFX_ERR_NONE)
        return grown;
    } else if (status == MFX_ERR_MORE_DATA || status == MFX_ERR_MORE_BITSTREAM) {
      // The encoder kept the frame without a picture yet, so the task never went in flight and
      // stays idle for reuse. When draining, this means nothing is left.
      return MFX_ERR_MORE_DATA;
    } else if (status < MFX_ERR_NONE) {
      return Fail(
          surface ? "MFXVideoENCODE_EncodeFrameAsync" : "MFXVideoENCODE_EncodeFrameAsync (drain)",
          status);
    } else if (Stopping()) {
      // Any other warning without a picture: the same call again.
      return MFX_ERR_ABORTED;
    }
  }
}

mfxStatus EncodePipeline::Run() {
  if (!encoderOpen_)
    return Fail("running an encoder that is not initialised", MFX_ERR_NOT_INITIALIZED);
  std::vector<mfxFrameSurface1>& surfaces = surfaces_->surfaces();
  for (;;) {
    EncodeTask* task = nullptr;
    // The task is acquired before a surface, because completing a task can also free the surface
    // it held.
    if (const mfxStatus status = AcquireTask(task); status != MFX_ERR_NONE) return status;
    // The encoder lets go of a frame's surface once it has taken the frame, which the oldest
    // task's picture proves; waiting for that also notices a device that does not finish.
    uint16_t index = FindFreeSurface(surfaces);
    while (index == kNoFreeSurface && tasks_.InFlight() > 0) {
      if (const mfxStatus status = CompleteOldestTask(); status != MFX_ERR_NONE) return status;
      index = FindFreeSurface(surfaces);
    }
    if (index == kNoFreeSurface)
      index = WaitForFreeSurface(surfaces, options_.surfaceWait, stopRequested_);
    if (index == kNoFreeSurface) {
      if (Stopping()) return MFX_ERR_ABORTED;
      return Fail("finding a surface the encoder does not hold", MFX_ERR_MEMORY_ALLOC);
    }
    mfxStatus status = LoadFrame(surfaces[index]);
    // The task acquired for this pass is left idle.
    if (status == MFX_ERR_MORE_DATA) break;
    if (status != MFX_ERR_NONE) return status;
    status = Submit(&surfaces[index], *task);
    if (status != MFX_ERR_NONE && status != MFX_ERR_MORE_DATA) return status;
  }
  // The pictures the encoder still holds back.
  for (;;) {
    EncodeTask* task = nullptr;
    if (const mfxStatus status = AcquireTask(task); status != MFX_ERR_NONE) return status;
    // A null surface asks the encoder for the pictures it holds back.
    const mfxStatus status = Submit(nullptr, *task);
    if (status == MFX_ERR_MORE_DATA) break;
    if (status != MFX_ERR_NONE) return status;
  }
  for (;;) {
    // Every task still in flight is synced in order until none is left, and only then is the run a
    // success.
    const mfxStatus status = CompleteOldestTask();
    if (status == MFX_ERR_NOT_FOUND) return MFX_ERR_NONE;
    if (status != MFX_ERR_NONE) return status;
  }
}

void EncodePipeline::Close() {
  // The encoder lets go of the surfaces and the task buffers before their memory goes.
  if (encoderOpen_) mfx_.encodeClose(session_.get());
  encoderOpen_ = false;
  tasks_.Close();
  surfaces_.reset();
  allocator_.reset();
  session_.Close();
}

}  // namespace quarvix
