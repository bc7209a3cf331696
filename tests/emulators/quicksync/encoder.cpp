// MFXVideoENCODE_*: H.264 encoding with libx264, in the Media SDK's manner.
#include "encoder.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace mfxemu {
namespace {

uint32_t PitchOf(const mfxFrameData& data) {
  return (uint32_t{data.PitchHigh} << 16) | data.PitchLow;
}

// A multiplier of 0 counts as 1; TargetKbps 5000 with multiplier 2 means 10,000 kbps.
uint32_t Multiplier(const mfxInfoMFX& mfx) {
  return std::max<uint32_t>(mfx.BRCParamMultiplier, 1);
}

// Returns the first video signal info buffer, or null; null entries are skipped.
const mfxExtVideoSignalInfo* SignalInfo(const mfxVideoParam& params) {
  for (mfxU16 i = 0; i < params.NumExtParam; ++i) {
    const mfxExtBuffer* ext = params.ExtParam ? params.ExtParam[i] : nullptr;
    if (ext && ext->BufferId == MFX_EXTBUFF_VIDEO_SIGNAL_INFO)
      return reinterpret_cast<const mfxExtVideoSignalInfo*>(ext);
  }
  return nullptr;
}

// 0 and balanced give veryfast. Values on the quality side of balanced give fast, and the others
// ultrafast.
const char* PresetFor(mfxU16 targetUsage) {
  if (targetUsage == 0 || targetUsage == MFX_TARGETUSAGE_BALANCED) return "veryfast";
  return targetUsage < MFX_TARGETUSAGE_BALANCED ? "fast" : "ultrafast";
}

}  // namespace

// Shared by Query, QueryIOSurf and Init. `in` is copied to `out` first, and hard errors return
// with `out` left as that copy. Fields the runtime honours differently are corrected in `out` and
// answered with MFX_WRN_INCOMPATIBLE_VIDEO_PARAM. Every extension buffer must be video signal
// info, and a null entry is refused too.
mfxStatus CheckEncodeParams(const mfxVideoParam& in, mfxVideoParam& out) {
  if (&out != &in) {
    out.mfx = in.mfx;
    out.IOPattern = in.IOPattern;
    out.AsyncDepth = in.AsyncDepth;
  }
  const mfxInfoMFX& mfx = in.mfx;
  const mfxFrameInfo& info = mfx.FrameInfo;
  if (mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_UNSUPPORTED;
  if (in.IOPattern != MFX_IOPATTERN_IN_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  if (info.FourCC != MFX_FOURCC_NV12 || info.ChromaFormat != MFX_CHROMAFORMAT_YUV420)
    return MFX_ERR_UNSUPPORTED;
  for (mfxU16 i = 0; i < in.NumExtParam; ++i) {
    const mfxExtBuffer* ext = in.ExtParam ? in.ExtParam[i] : nullptr;
    if (!ext || ext->BufferId != MFX_EXTBUFF_VIDEO_SIGNAL_INFO) return MFX_ERR_UNSUPPORTED;
  }
  // Example: 1920x1088 with CropY 0 and CropH 1080 passes, while CropH 1081 fails as odd.
  if (info.Width == 0 || info.Height == 0 || info.Width % 16 || info.Height % 16 ||
      info.Width > 4096 || info.Height > 4096 || info.CropW == 0 || info.CropH == 0 ||
      info.CropX + info.CropW > info.Width || info.CropY + info.CropH > info.Height ||
      info.CropW % 2 || info.CropH % 2 || info.FrameRateExtN == 0 || info.FrameRateExtD == 0)
    return MFX_ERR_INVALID_VIDEO_PARAM;
  if (mfx.RateControlMethod != MFX_RATECONTROL_CBR && mfx.RateControlMethod != MFX_RATECONTROL_VBR)
    return MFX_ERR_UNSUPPORTED;
  if (mfx.TargetKbps == 0) return MFX_ERR_INVALID_VIDEO_PARAM;
  bool corrected = false;
  mfxInfoMFX& fixed = out.mfx;
  // This runtime encodes progressive pictures in input order.
  if (mfx.GopRefDist > 1) {
    fixed.GopRefDist = 1;
    corrected = true;
  }
  if (info.PicStruct != MFX_PICSTRUCT_PROGRESSIVE) {
    fixed.FrameInfo.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    corrected = true;
  }
  if (mfx.CodecProfile != 0 && mfx.CodecProfile != MFX_PROFILE_AVC_BASELINE &&
      mfx.CodecProfile != MFX_PROFILE_AVC_MAIN && mfx.CodecProfile != MFX_PROFILE_AVC_HIGH) {
    fixed.CodecProfile = MFX_PROFILE_AVC_HIGH;
    corrected = true;
  }
  // TargetKbps 4000 with MaxKbps 6000 becomes MaxKbps 4000 plus the warning; MaxKbps 0 stays.
  if (mfx.RateControlMethod == MFX_RATECONTROL_CBR && mfx.MaxKbps != 0 &&
      mfx.MaxKbps != mfx.TargetKbps) {
    fixed.MaxKbps = mfx.TargetKbps;
    corrected = true;
  }
  return corrected ? MFX_WRN_INCOMPATIBLE_VIDEO_PARAM : MFX_ERR_NONE;
}

Encoder::~Encoder() {
  Close();
}

// KB means 1000 bytes here: 4666 KB with multiplier 1 is 4,666,000 bytes.
uint64_t Encoder::BufferBytes() const {
  return uint64_t{bufferSizeInKB_} * 1000 * Multiplier(params_.mfx);
}

// Rate control and signal info are read from `params`, so the BufferSizeInKB written into params_
// never feeds rc_buffer_size.
mfxStatus Encoder::Init(const mfxVideoParam& params) {
  params_ = params;
  params_.ExtParam = nullptr;
  params_.NumExtParam = 0;
  const mfxInfoMFX& mfx = params.mfx;
  const mfxFrameInfo& info = mfx.FrameInfo;
  // Room for any picture: half as much again as the raw frame.
  const uint64_t bytes = uint64_t{info.CropW} * info.CropH * 3 / 2 * 3 / 2;
  bufferSizeInKB_ = static_cast<uint32_t>((bytes / Multiplier(mfx) + 999) / 1000);
  // Capped for the 16-bit field; bufferSizeInKB_ keeps the full size.
  params_.mfx.BufferSizeInKB = static_cast<mfxU16>(std::min<uint32_t>(bufferSizeInKB_, 65535));

  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!codec_) return MFX_ERR_UNSUPPORTED;
  AVCodecContext* c = codec_;
  // Only the crop rectangle is encoded, and each task cuts it out of the surface.
  c->width = info.CropW;
  c->height = info.CropH;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->framerate =
      AVRational{static_cast<int>(info.FrameRateExtN), static_cast<int>(info.FrameRateExtD)};
  // One tick per picture, matching the picture number that the task uses as pts.
  c->time_base = av_inv_q(c->framerate);
  if (info.AspectRatioW && info.AspectRatioH)
    c->sample_aspect_ratio = AVRational{info.AspectRatioW, info.AspectRatioH};
  const int64_t bitrate = int64_t{mfx.TargetKbps} * 1000 * Multiplier(mfx);
  c->bit_rate = bitrate;
  c->rc_max_rate = mfx.RateControlMethod == MFX_RATECONTROL_CBR
                       ? bitrate
                       : std::max<int64_t>(bitrate, int64_t{mfx.MaxKbps} * 1000 * Multiplier(mfx));
  // The buffer is in bits: BufferSizeInKB * 8000 times the multiplier, or one second of the target
  // rate when unset. Both are capped to the int range.
  c->rc_buffer_size = static_cast<int>(
      mfx.BufferSizeInKB
          ? std::min<int64_t>(int64_t{mfx.BufferSizeInKB} * 8000 * Multiplier(mfx), INT32_MAX)
          : std::min<int64_t>(bitrate, INT32_MAX));
  if (mfx.InitialDelayInKB)
    c->rc_initial_buffer_occupancy = static_cast<int>(std::min<int64_t>(
        int64_t{mfx.InitialDelayInKB} * 8000 * Multiplier(mfx), c->rc_buffer_size));
  // No B-frames, matching the GopRefDist of 1 that the check enforces.
  c->gop_size = mfx.GopPicSize ? mfx.GopPicSize : 250;
  c->max_b_frames = 0;
  c->level = mfx.CodecLevel ? mfx.CodecLevel : FF_LEVEL_UNKNOWN;
  c->color_range = AVCOL_RANGE_MPEG;
  if (const mfxExtVideoSignalInfo* signal = SignalInfo(params);
      signal && signal->ColourDescriptionPresent) {
    // libavcodec's colour enums use the H.264 signal codes, so the values pass straight through.
    c->color_primaries = static_cast<AVColorPrimaries>(signal->ColourPrimaries);
    c->color_trc = static_cast<AVColorTransferCharacteristic>(signal->TransferCharacteristics);
    c->colorspace = static_cast<AVColorSpace>(signal->MatrixCoefficients);
  }
  // One picture out for each frame in, at once: no look-ahead, no frame threads.
  c->thread_count = 2;
  av_opt_set(c->priv_data, "preset", PresetFor(mfx.TargetUsage), 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  if (mfx.CodecProfile == MFX_PROFILE_AVC_BASELINE)
    av_opt_set(c->priv_data, "profile", "baseline", 0);
  if (mfx.CodecProfile == MFX_PROFILE_AVC_MAIN) av_opt_set(c->priv_data, "profile", "main", 0);
  if (mfx.CodecProfile == MFX_PROFILE_AVC_HIGH) av_opt_set(c->priv_data, "profile", "high", 0);
  // scenecut=0 stops adaptive I-frames, so key frames come only at the GOP interval.
  if (mfx.GopOptFlag & MFX_GOP_STRICT) av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
  // The context is freed here so codec_ is null and Close does nothing.
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&codec_);
    return MFX_ERR_UNSUPPORTED;
  }
  Live("encoders", 1);
  return MFX_ERR_NONE;
}

// Dropping the queued tasks runs their `dropped` handlers, which release surfaces or, after the
// no-surface fault, add them to kept_. That makes kept_ complete before it is emptied, under the
// mutex that device-thread tasks also take. A null codec_ means closed or never opened, so Live is
// undone once.
void Encoder::Close() {
  if (!codec_) return;
  session_.device.DropTasksOf(kEncoder);
  {
    std::lock_guard lock(*keptMutex_);
    for (mfxFrameSurface1* surface : kept_) LetGoOfSurface(*surface);
    kept_.clear();
  }
  avcodec_free_context(&codec_);
  Live("encoders", -1);
}

// Reports bufferSizeInKB_ as it is now, which the small-buffer fault may have raised.
mfxStatus Encoder::GetVideoParam(mfxVideoParam& params) const {
  params.mfx = params_.mfx;
  params.mfx.BufferSizeInKB = static_cast<mfxU16>(std::min<uint32_t>(bufferSizeInKB_, 65535));
  params.IOPattern = params_.IOPattern;
  params.AsyncDepth = params_.AsyncDepth;
  return MFX_ERR_NONE;
}

// Queues one task per picture that copies the crop out of `surface`, encodes it and appends the
// packet to `bs`; the sync point stands for that task. The task reads `surface` and writes `bs`
// later, on the device thread, through the pointers given here.
mfxStatus Encoder::EncodeFrameAsync(mfxFrameSurface1* surface, mfxBitstream* bs,
                                    mfxSyncPoint* point) {
  if (!bs || !point) return MFX_ERR_NULL_PTR;
  *point = nullptr;
  if (session_.device.lost()) return MFX_ERR_DEVICE_LOST;
  if (uint64_t{bs->DataOffset} + bs->DataLength > bs->MaxLength || !bs->Data) {
    Violation("MFXVideoENCODE_EncodeFrameAsync: a bitstream whose lengths do not fit its buffer");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  if (TakeBusyAnswer(false)) return MFX_WRN_DEVICE_BUSY;
  // No picture is held back: draining finds nothing.
  if (!surface) return MFX_ERR_MORE_DATA;
  Count("EncodeFrameAsync");
  const mfxFrameInfo& info = params_.mfx.FrameInfo;
  // The pitch must reach the crop's right edge, and the surface must be at least Init's frame
  // size.
  if (!surface->Data.Y || !surface->Data.UV || surface->Info.FourCC != MFX_FOURCC_NV12 ||
      PitchOf(surface->Data) < info.CropX + info.CropW || surface->Info.Width < info.Width ||
      surface->Info.Height < info.Height) {
    Violation("MFXVideoENCODE_EncodeFrameAsync: a surface that is not mapped or too small");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  if (LockedCount(*surface) != 0) {
    Violation(
        "MFXVideoENCODE_EncodeFrameAsync: a surface the runtime still holds, handed in "
        "as a new frame");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  // Faults are indexed by pictures accepted so far. The lost and small-buffer answers return
  // before the count moves, and a fired fault is spent, so a retry is not refused by it again.
  const int picture = pictures_;
  if (FireOnce(&Config::encodeLostAt, picture)) {
    session_.device.Lose();
    return MFX_ERR_DEVICE_LOST;
  }
  if (FireOnce(&Config::smallBufferAt, picture)) {
    // This picture will need more than the buffer holds.
    bufferSizeInKB_ = std::max<uint32_t>(bufferSizeInKB_, bs->MaxLength / 1000 + 64);
    Count("notEnoughBuffer");
    return MFX_ERR_NOT_ENOUGH_BUFFER;
  }
  // The free room after the data already in `bs` must cover all of BufferBytes, however small the
  // picture turns out.
  if (uint64_t{bs->MaxLength} - bs->DataOffset - bs->DataLength < BufferBytes())
    return MFX_ERR_NOT_ENOUGH_BUFFER;
  ++pictures_;
  Count("picturesEncoded");
  // keepSurfaces_ and keptMutex_ are reached through pointers that the tasks copy, so queued tasks
  // see the fault once it is set.
  if (FireOnce(&Config::encodeNoSurfaceFrom, picture)) *keepSurfaces_ = true;
  HoldSurface(*surface);

  auto task = std::make_shared<Task>();
  task->owner = kEncoder;
  task->hangs = FireOnce(&Config::encodeHangAt, picture);
  AVCodecContext* codec = codec_;
  const auto keep = keepSurfaces_;
  const auto keptMutex = keptMutex_;
  auto* kept = &kept_;
  // Runs once per task: in `work` after the pixels are read or on a lost device, or as `dropped`
  // when the task never runs.
  const auto letGo = [surface, keep, keptMutex, kept] {
    if (*keep) {
      std::lock_guard lock(*keptMutex);
      kept->push_back(surface);
    } else {
      LetGoOfSurface(*surface);
    }
  };
  // Read at submit time and set on the bitstream when the task finishes.
  const mfxU64 timeStamp = surface->Data.TimeStamp;
  task->work = [codec, surface, bs, info, picture, timeStamp, letGo](bool lost) -> mfxStatus {
    if (lost) {
      letGo();
      return MFX_ERR_DEVICE_LOST;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    mfxStatus status = MFX_ERR_NONE;
    if (!frame || !packet) status = MFX_ERR_MEMORY_ALLOC;
    if (status == MFX_ERR_NONE) {
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = info.CropW;
      frame->height = info.CropH;
      frame->pts = picture;
      if (av_frame_get_buffer(frame, 0) < 0) status = MFX_ERR_MEMORY_ALLOC;
    }
    if (status == MFX_ERR_NONE) {
      const uint32_t pitch = PitchOf(surface->Data);
      // Y starts at row CropY, byte CropX. The UV plane has half the rows, and CropX bytes skip
      // CropX / 2 interleaved U, V pairs, which are then split into separate U and V planes.
      const uint8_t* y = surface->Data.Y + size_t{pitch} * info.CropY + info.CropX;
      for (int row = 0; row < info.CropH; ++row)
        std::memcpy(frame->data[0] + frame->linesize[0] * row, y + size_t{pitch} * row, info.CropW);
      const uint8_t* uv = surface->Data.UV + size_t{pitch} * (info.CropY / 2) + info.CropX;
      for (int row = 0; row < info.CropH / 2; ++row) {
        const uint8_t* pairs = uv + size_t{pitch} * row;
        uint8_t* u = frame->data[1] + frame->linesize[1] * row;
        uint8_t* v = frame->data[2] + frame->linesize[2] * row;
        for (int x = 0; x < info.CropW / 2; ++x) {
          u[x] = pairs[2 * x];
          v[x] = pairs[2 * x + 1];
        }
      }
    }
    // The surface is read: the encoder is done with it.
    letGo();
    // The packet must come at once; if receive yields none, the picture fails with
    // MFX_ERR_UNKNOWN.
    if (status == MFX_ERR_NONE &&
        (avcodec_send_frame(codec, frame) < 0 || avcodec_receive_packet(codec, packet) < 0))
      status = MFX_ERR_UNKNOWN;
    if (status == MFX_ERR_NONE) {
      // Room is checked again against the real packet, and a packet too big is discarded.
      if (uint64_t{bs->MaxLength} - bs->DataOffset - bs->DataLength <
          static_cast<uint64_t>(packet->size)) {
        status = MFX_ERR_NOT_ENOUGH_BUFFER;
      } else {
        std::memcpy(bs->Data + bs->DataOffset + bs->DataLength, packet->data,
                    static_cast<size_t>(packet->size));
        bs->DataLength += static_cast<mfxU32>(packet->size);
        // Key packets report as IDR I-frames and others as P-frames, all marked as references.
        bs->FrameType =
            static_cast<mfxU16>((packet->flags & AV_PKT_FLAG_KEY)
                                    ? MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR
                                    : MFX_FRAMETYPE_P | MFX_FRAMETYPE_REF);
        bs->TimeStamp = timeStamp;
      }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return status;
  };
  task->dropped = letGo;
  session_.device.Submit(task);
  *point = session_.Register(task);
  return MFX_ERR_NONE;
}

// Close runs first; the destructor's own Close then returns at once.
void CloseEncoder(Session& session) {
  if (!session.encoder) return;
  session.encoder->Close();
  session.encoder.reset();
}

}  // namespace mfxemu

using namespace mfxemu;

extern "C" {

mfxStatus MFXVideoENCODE_Query(mfxSession handle, mfxVideoParam* in, mfxVideoParam* out) {
  if (!Find(handle, "MFXVideoENCODE_Query")) return MFX_ERR_INVALID_HANDLE;
  if (!out) return MFX_ERR_NULL_PTR;
  if (!in) return MFX_ERR_NONE;
  return CheckEncodeParams(*in, *out);
}

mfxStatus MFXVideoENCODE_QueryIOSurf(mfxSession handle, mfxVideoParam* par,
                                     mfxFrameAllocRequest* request) {
  if (!Find(handle, "MFXVideoENCODE_QueryIOSurf")) return MFX_ERR_INVALID_HANDLE;
  if (!par || !request) return MFX_ERR_NULL_PTR;
  // The check runs on a scratch copy so `par` stays unchanged. Warnings pass and only negative
  // statuses return. The request gets the frame info as the caller gave it.
  mfxVideoParam checked = *par;
  if (const mfxStatus status = CheckEncodeParams(*par, checked); status < MFX_ERR_NONE)
    return status;
  *request = {};
  request->Info = par->mfx.FrameInfo;
  request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE | MFX_MEMTYPE_SYSTEM_MEMORY;
  request->NumFrameMin = 1;
  // The minimum is 1; the suggestion is AsyncDepth, or 4 when it is 0.
  request->NumFrameSuggested = static_cast<mfxU16>(par->AsyncDepth ? par->AsyncDepth : 4);
  return MFX_ERR_NONE;
}

mfxStatus MFXVideoENCODE_Init(mfxSession handle, mfxVideoParam* par) {
  Session* session = Find(handle, "MFXVideoENCODE_Init");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!par) return MFX_ERR_NULL_PTR;
  if (session->encoder) return MFX_ERR_UNDEFINED_BEHAVIOR;
  mfxVideoParam checked = *par;
  const mfxStatus status = CheckEncodeParams(*par, checked);
  if (status < MFX_ERR_NONE) return status;
  if (CurrentConfig().encodeInitUnsupported) return MFX_ERR_UNSUPPORTED;
  // The corrected copy keeps the caller's extension buffers, where Encoder::Init finds the signal
  // info.
  checked.ExtParam = par->ExtParam;
  checked.NumExtParam = par->NumExtParam;
  auto encoder = std::make_unique<Encoder>(*session);
  if (const mfxStatus opened = encoder->Init(checked); opened != MFX_ERR_NONE) return opened;
  session->encoder = std::move(encoder);
  // A correction warning from the check survives a successful Init.
  return status;
}

mfxStatus MFXVideoENCODE_Close(mfxSession handle) {
  Session* session = Find(handle, "MFXVideoENCODE_Close");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!session->encoder) return MFX_ERR_NOT_INITIALIZED;
  CloseEncoder(*session);
  return MFX_ERR_NONE;
}

mfxStatus MFXVideoENCODE_GetVideoParam(mfxSession handle, mfxVideoParam* par) {
  Session* session = Find(handle, "MFXVideoENCODE_GetVideoParam");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!par) return MFX_ERR_NULL_PTR;
  if (!session->encoder) return MFX_ERR_NOT_INITIALIZED;
  return session->encoder->GetVideoParam(*par);
}

mfxStatus MFXVideoENCODE_EncodeFrameAsync(mfxSession handle, mfxEncodeCtrl*,
                                          mfxFrameSurface1* surface, mfxBitstream* bs,
                                          mfxSyncPoint* point) {
  Session* session = Find(handle, "MFXVideoENCODE_EncodeFrameAsync");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!session->encoder) return MFX_ERR_NOT_INITIALIZED;
  return session->encoder->EncodeFrameAsync(surface, bs, point);
}

}  // extern "C"
