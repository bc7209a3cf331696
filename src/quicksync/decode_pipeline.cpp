/*
 * Drives the Media SDK's H.264 decoder over one stream. Init opens the session, reads access units
 * through ReadUnit until DecodeHeader finds the sequence header, then sizes the surfaces and opens
 * the decoder. Run feeds units to decodeFrameAsync, and each picture it returns goes through
 * Deliver, which waits on its sync point, and WriteFrame, which converts or scales it into a
 * frame-pool slot. When a new sequence header needs a new decoder, DecodeWithQuickSync calls
 * RestartDecoder and Run again, while frameCount_ carries the picture numbers on.
 */
#include "quicksync/decode_pipeline.h"

#include <algorithm>
#include <thread>

#include "mp4/access_unit.h"
#include "quicksync/nv12_copy.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace quarvix {
namespace {

using std::chrono::milliseconds;

// The input buffer starts with room for one access unit; it grows whenever the unread bytes
// leave less than that.
constexpr uint32_t kInitialBitstreamBytes = kAccessUnitBytes;

// Media SDK statuses are signed: errors are negative, MFX_ERR_NONE is zero and warnings are
// positive, so only warnings give true.
bool IsWarning(mfxStatus status) {
  return status > MFX_ERR_NONE;
}

}  // namespace

DecodePipeline::DecodePipeline(const MfxFunctions& mfx, const DecoderCallbacks& callbacks,
                               const QuickSyncOptions& options, std::function<bool()> stopRequested,
                               Log log)
    : mfx_(mfx),
      callbacks_(callbacks),
      options_(options),
      stopRequested_(std::move(stopRequested)),
      log_(std::move(log)),
      session_(mfx) {}

// Only the first failure is kept and logged, so a later step failing because of it does not hide
// the cause. A status that is not negative comes back as MFX_ERR_ABORTED, so every caller sees an
// error and stops.
mfxStatus DecodePipeline::Fail(const char* step, mfxStatus status) {
  if (failure_.empty()) {
    failure_ = {step, status};
    log_.Debug("quicksync", "quicksync: " + failure_.Detail());
  }
  return status < MFX_ERR_NONE ? status : MFX_ERR_ABORTED;
}

mfxStatus DecodePipeline::Init() {
  // setFrameSize is optional and is checked where Deliver uses it.
  if (!callbacks_.readAccessUnit || !callbacks_.acquireSlot || !callbacks_.frameDone)
    return Fail("binding the decoder to the job", MFX_ERR_NULL_PTR);
  if (const mfxStatus status = session_.Open(MFX_IMPL_HARDWARE); status != MFX_ERR_NONE)
    return Fail("MFXInit", status);
  if (const mfxStatus status = bitstream_.Allocate(kInitialBitstreamBytes); status != MFX_ERR_NONE)
    return Fail("allocating the input buffer", status);
  if (const mfxStatus status = DecodeHeader(); status != MFX_ERR_NONE) return status;
  // The allocator is made before the surfaces that take it by reference, and Close destroys them
  // in the opposite order.
  allocator_ = std::make_unique<SysMemFrameAllocator>();
  surfaces_ = std::make_unique<FrameSurfaces>(*allocator_);
  if (const mfxStatus status = AllocateSurfaces(); status != MFX_ERR_NONE) return status;
  return InitDecoder();
}

mfxStatus DecodePipeline::ReadUnit() {
  bitstream_.Compact();
  // An access unit may take up to kAccessUnitBytes: room for it comes first.
  if (bitstream_.FreeRoom() < static_cast<uint32_t>(kAccessUnitBytes)) {
    const mfxBitstream& bs = bitstream_.get();
    // Twice the capacity, or the unread bytes plus one full unit if that is larger: a capacity of
    // 100 with 90 unread and a unit of 80 gives max(200, 170) = 200.
    const uint32_t size = std::max(bs.MaxLength * 2, bs.DataLength + kAccessUnitBytes);
    if (const mfxStatus status = bitstream_.Grow(size); status != MFX_ERR_NONE)
      return Fail("growing the input buffer", status);
  }
  mfxBitstream& bs = bitstream_.get();
  int32_t length = 0;
  // The callback is not told the room left, so the check above is what keeps one unit inside the
  // buffer. A length of zero or less is the end of the input.
  callbacks_.readAccessUnit(bs.Data + bs.DataLength, length);
  if (length <= 0) return MFX_ERR_MORE_DATA;
  bs.DataLength += static_cast<mfxU32>(length);
  return MFX_ERR_NONE;
}

mfxStatus DecodePipeline::DecodeHeader() {
  mfxExtVideoSignalInfo signal{};
  signal.Header.BufferId = MFX_EXTBUFF_VIDEO_SIGNAL_INFO;
  signal.Header.BufferSz = sizeof(signal);
  mfxExtBuffer* extensions[] = {&signal.Header};
  // The signal description tells a full-range stream; a runtime that does not fill it in is
  // asked again without it.
  bool withSignal = true;
  for (;;) {
    params_ = {};
    params_.mfx.CodecId = MFX_CODEC_AVC;
    if (withSignal) {
      params_.ExtParam = extensions;
      params_.NumExtParam = 1;
    }
    const mfxStatus status = mfx_.decodeHeader(session_.get(), &bitstream_.get(), &params_);
    // The buffered bytes do not yet hold a whole header: one more unit is read and the header
    // asked for again; an input that ends first is a failure.
    if (status == MFX_ERR_MORE_DATA) {
      const mfxStatus read = ReadUnit();
      if (read == MFX_ERR_MORE_DATA)
        return Fail("finding the stream's sequence header", MFX_ERR_MORE_DATA);
      if (read != MFX_ERR_NONE) return read;
      continue;
    }
    // withSignal turns false at most once, so the retry without the extension buffer happens once
    // and fullRange_ then stays false.
    if (withSignal && (status == MFX_ERR_INVALID_VIDEO_PARAM || status == MFX_ERR_UNSUPPORTED)) {
      withSignal = false;
      continue;
    }
    if (status < MFX_ERR_NONE) return Fail("MFXVideoDECODE_DecodeHeader", status);
    break;
  }
  // ExtParam points at a local array, so it is cleared before params_ goes on to Query and Init.
  params_.ExtParam = nullptr;
  params_.NumExtParam = 0;
  fullRange_ = withSignal && signal.VideoFullRange != 0;
  const mfxFrameInfo& info = params_.mfx.FrameInfo;
  // The pool takes 8-bit 4:2:0 pictures; anything else is for the software decoder.
  if (info.FourCC != MFX_FOURCC_NV12 || info.ChromaFormat != MFX_CHROMAFORMAT_YUV420)
    return Fail("decoding a stream that is not 8-bit 4:2:0", MFX_ERR_UNSUPPORTED);
  if (info.CropW == 0 || info.CropH == 0)
    return Fail("decoding a stream without a picture size", MFX_ERR_UNSUPPORTED);
  params_.IOPattern = MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
  return MFX_ERR_NONE;
}

mfxStatus DecodePipeline::AllocateSurfaces() {
  // Query may adjust params_ in place; a warning is accepted.
  mfxStatus status = mfx_.decodeQuery(session_.get(), &params_, &params_);
  if (status < MFX_ERR_NONE) return Fail("MFXVideoDECODE_Query", status);
  mfxFrameAllocRequest request{};
  status = mfx_.decodeQueryIOSurf(session_.get(), &params_, &request);
  if (status < MFX_ERR_NONE) return Fail("MFXVideoDECODE_QueryIOSurf", status);
  // At least one surface even when the runtime suggests none; minimum and suggested both get that
  // count.
  const mfxU16 count = std::max<mfxU16>(request.NumFrameSuggested, 1);
  request.NumFrameMin = count;
  request.NumFrameSuggested = count;
  request.Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE;
  request.Info = params_.mfx.FrameInfo;
  status = surfaces_->Allocate(request, params_.mfx.FrameInfo);
  if (status != MFX_ERR_NONE) return Fail("allocating the decoder's surfaces", status);
  return MFX_ERR_NONE;
}

mfxStatus DecodePipeline::InitDecoder() {
  const mfxStatus status = mfx_.decodeInit(session_.get(), &params_);
  if (status < MFX_ERR_NONE) return Fail("MFXVideoDECODE_Init", status);
  decoderOpen_ = true;
  return MFX_ERR_NONE;
}

mfxStatus DecodePipeline::TakeSurface(uint16_t& index) {
  // kNoFreeSurface comes both when the wait runs out and when a stop is requested; a stop returns
  // MFX_ERR_ABORTED without being recorded as a failure.
  index = WaitForFreeSurface(surfaces_->surfaces(), options_.surfaceWait, stopRequested_);
  if (index != kNoFreeSurface) return MFX_ERR_NONE;
  if (Stopping()) return MFX_ERR_ABORTED;
  return Fail("finding a surface the decoder does not hold", MFX_ERR_MEMORY_ALLOC);
}

mfxStatus DecodePipeline::Run() {
  if (!decoderOpen_)
    return Fail("running a decoder that is not initialised", MFX_ERR_NOT_INITIALIZED);
  std::vector<mfxFrameSurface1>& surfaces = surfaces_->surfaces();
  uint16_t work = kNoFreeSurface;
  mfxStatus status = MFX_ERR_NONE;
  // Main loop: access units in, pictures out.
  for (;;) {
    // The first pass starts at MFX_ERR_NONE, so it decodes from the bytes DecodeHeader left in the
    // buffer before reading more.
    if (status == MFX_ERR_MORE_DATA) {
      status = ReadUnit();
      if (status == MFX_ERR_MORE_DATA) break;  // the end of the stream
      if (status != MFX_ERR_NONE) return status;
    }
    // Each call after a picture or a request for more surfaces gets a fresh one; a repeated
    // call (busy device, warnings) keeps its surface.
    if (status == MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE) {
      if (const mfxStatus taken = TakeSurface(work); taken != MFX_ERR_NONE) return taken;
    }
    mfxFrameSurface1* out = nullptr;
    mfxSyncPoint point = nullptr;
    status =
        mfx_.decodeFrameAsync(session_.get(), &bitstream_.get(), &surfaces[work], &out, &point);
    // A sync point means a picture is ready whatever the status says; status becomes MFX_ERR_NONE
    // so the next call takes a fresh surface.
    if (point) {
      if (!out) return Fail("receiving a decoded picture", MFX_ERR_NULL_PTR);
      if (const mfxStatus delivered = Deliver(*out, point); delivered != MFX_ERR_NONE)
        return delivered;
      status = MFX_ERR_NONE;
    } else if (status == MFX_WRN_DEVICE_BUSY) {
      // A busy device gets the same call on the same surface after 1 ms.
      if (Stopping()) return MFX_ERR_ABORTED;
      std::this_thread::sleep_for(milliseconds(1));
    } else if (!IsWarning(status) && status != MFX_ERR_MORE_DATA &&
               status != MFX_ERR_MORE_SURFACE) {
      // Other warnings, MFX_ERR_MORE_DATA and MFX_ERR_MORE_SURFACE go round again; anything else,
      // including MFX_ERR_INCOMPATIBLE_VIDEO_PARAM, leaves the loop.
      break;
    }
  }
  // The end of the input, a new sequence header, or a failure.
  const bool restart = status == MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
  // Only the end of the input and a new sequence header reach the drain; the new header stays
  // unread in the buffer for RestartDecoder.
  if (status != MFX_ERR_MORE_DATA && !restart)
    return Fail("MFXVideoDECODE_DecodeFrameAsync", status);
  // Drain: the pictures the decoder still holds.
  for (;;) {
    // Both statuses that reach the drain are negative, so its first call takes a surface.
    if (!IsWarning(status)) {
      if (const mfxStatus taken = TakeSurface(work); taken != MFX_ERR_NONE) return taken;
    }
    mfxFrameSurface1* out = nullptr;
    mfxSyncPoint point = nullptr;
    // A null bitstream asks the decoder for the pictures it still holds.
    status = mfx_.decodeFrameAsync(session_.get(), nullptr, &surfaces[work], &out, &point);
    if (point) {
      if (!out) return Fail("receiving a decoded picture", MFX_ERR_NULL_PTR);
      if (const mfxStatus delivered = Deliver(*out, point); delivered != MFX_ERR_NONE)
        return delivered;
      status = MFX_ERR_NONE;
    } else if (status == MFX_WRN_DEVICE_BUSY) {
      if (Stopping()) return MFX_ERR_ABORTED;
      std::this_thread::sleep_for(milliseconds(5));
    } else if (!IsWarning(status) && status != MFX_ERR_MORE_SURFACE) {
      break;
    }
  }
  // Here MFX_ERR_MORE_DATA means the decoder is empty, the one status that ends the drain without
  // a failure.
  if (status != MFX_ERR_MORE_DATA) return Fail("MFXVideoDECODE_DecodeFrameAsync (drain)", status);
  return restart ? MFX_ERR_INCOMPATIBLE_VIDEO_PARAM : MFX_ERR_NONE;
}

mfxStatus DecodePipeline::Deliver(mfxFrameSurface1& surface, mfxSyncPoint point) {
  const mfxStatus synced = session_.Sync(point, options_.decodeSyncWait, stopRequested_);
  if (synced == MFX_ERR_ABORTED && Stopping()) return MFX_ERR_ABORTED;
  if (synced != MFX_ERR_NONE) return Fail("MFXVideoCORE_SyncOperation", synced);
  // The first picture of the job sets the pool's size; a later sequence does not change it.
  if (frameCount_ == 0 && callbacks_.setFrameSize)
    callbacks_.setFrameSize(callbacks_.outputWidth, callbacks_.outputHeight);
  if (const mfxStatus written = WriteFrame(surface); written != MFX_ERR_NONE) return written;
  // frameCount_ goes up even when WriteFrame dropped the picture for lack of a slot, so picture
  // numbers stay in step with the stream.
  ++frameCount_;
  return MFX_ERR_NONE;
}

mfxStatus DecodePipeline::WriteFrame(const mfxFrameSurface1& surface) {
  uint8_t* slot = callbacks_.acquireSlot(static_cast<int32_t>(frameCount_));
  // No slot: the job's decode stage is being stopped, and the picture is dropped.
  if (!slot) return MFX_ERR_NONE;
  const mfxFrameInfo& info = surface.Info;
  if (info.FourCC != MFX_FOURCC_NV12)
    return Fail("writing a picture that is not NV12", MFX_ERR_UNSUPPORTED);
  if (info.CropW == callbacks_.outputWidth && info.CropH == callbacks_.outputHeight) {
    // The scaler below is made once, at the output size, and kept for later pictures.
    Nv12ToI420(surface, slot, fullRange_);
  } else {
    // The stamps are drawn in output pixels, so the picture takes the output size here.
    if (!scaler_)
      scaler_ = std::make_unique<I420Converter>(static_cast<int>(callbacks_.outputWidth),
                                                static_cast<int>(callbacks_.outputHeight));
    // The pitch comes in two 16-bit halves: PitchHigh 1 and PitchLow 2048 give 65536 + 2048 =
    // 67584 bytes a row.
    const size_t pitch = (size_t{surface.Data.PitchHigh} << 16) | surface.Data.PitchLow;
    AVFrame frame{};
    frame.format = AV_PIX_FMT_NV12;
    frame.width = info.CropW;
    frame.height = info.CropH;
    frame.color_range = fullRange_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // The planes start at the crop's corner. The UV plane has half the rows and holds U and V in
    // pairs, so the row is halved and the byte offset rounded down to even: CropX 5, CropY 7 give
    // row 3, byte 4.
    frame.data[0] = surface.Data.Y + info.CropY * pitch + info.CropX;
    frame.data[1] = surface.Data.UV + (info.CropY / 2) * pitch + (info.CropX & ~1u);
    frame.linesize[0] = static_cast<int>(pitch);
    frame.linesize[1] = static_cast<int>(pitch);
    if (!scaler_->Convert(frame, slot))
      return Fail("scaling a picture to the output size", MFX_ERR_UNSUPPORTED);
  }
  callbacks_.frameDone(static_cast<int32_t>(frameCount_));
  return MFX_ERR_NONE;
}

mfxStatus DecodePipeline::RestartDecoder() {
  // decoderOpen_ is cleared even when Close fails, and MFX_ERR_NOT_INITIALIZED is not a failure.
  if (decoderOpen_) {
    const mfxStatus status = mfx_.decodeClose(session_.get());
    decoderOpen_ = false;
    if (status < MFX_ERR_NONE && status != MFX_ERR_NOT_INITIALIZED)
      return Fail("MFXVideoDECODE_Close", status);
  }
  // The surfaces go before the new header is read, as the new sequence may need another count or
  // size; the allocator and the buffered input stay.
  surfaces_->Free();
  if (const mfxStatus status = DecodeHeader(); status != MFX_ERR_NONE) return status;
  if (const mfxStatus status = AllocateSurfaces(); status != MFX_ERR_NONE) return status;
  return InitDecoder();
}

void DecodePipeline::Close() {
  // The decoder lets go of the surfaces before their memory goes.
  if (decoderOpen_) mfx_.decodeClose(session_.get());
  decoderOpen_ = false;
  surfaces_.reset();
  allocator_.reset();
  session_.Close();
  bitstream_.Release();
}

QuickSyncDecodeReport DecodeWithQuickSync(const MfxFunctions& mfx,
                                          const DecoderCallbacks& callbacks,
                                          const QuickSyncOptions& options,
                                          const std::function<bool()>& stopRequested,
                                          const Log& log, const std::string& input) {
  QuickSyncDecodeReport report;
  DecodePipeline pipeline(mfx, callbacks, options, stopRequested, log);
  mfxStatus status = pipeline.Init();
  if (status == MFX_ERR_NONE) {
    report.started = true;
    report.sessionText = pipeline.SessionText();
    log.Info("quicksync", "quicksync: decoding <" + input + "> with Intel QuickSync (" +
                              report.sessionText + ")");
    // UINT32_MAX is a count no restart reaches, so the first restart never matches below.
    uint32_t restartedAt = UINT32_MAX;
    for (;;) {
      status = pipeline.Run();
      if (status != MFX_ERR_INCOMPATIBLE_VIDEO_PARAM) break;
      // A restart that brings no picture before the next one would go round for ever.
      if (restartedAt == pipeline.FramesDelivered()) {
        status = MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
        break;
      }
      restartedAt = pipeline.FramesDelivered();
      status = pipeline.RestartDecoder();
      if (status != MFX_ERR_NONE) break;
    }
  }
  report.framesDelivered = pipeline.FramesDelivered();
  // MFX_ERR_ABORTED while a stop is requested leaves report.failure empty.
  if (status != MFX_ERR_NONE && !(status == MFX_ERR_ABORTED && stopRequested && stopRequested())) {
    report.failure = pipeline.failure();
    // A status that did not pass through Fail, such as the give-up above, is recorded as a failure
    // of the whole decoding.
    if (report.failure.empty()) {
      report.failure = {"decoding", status};
      log.Debug("quicksync", "quicksync: " + report.failure.Detail());
    }
  }
  pipeline.Close();
  return report;
}

}  // namespace quarvix
