// MFXVideoDECODE_*: H.264 decoding with libavcodec, in the Media SDK's manner.
#include "decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mfxemu {
namespace {

// Rounds up to a multiple of `to`: Align(1080, 16) = (1080 + 15) / 16 * 16 = 1088. The result is
// cut to 16 bits.
uint16_t Align(int value, int to) {
  return static_cast<uint16_t>((value + to - 1) / to * to);
}

// PitchHigh holds the upper 16 bits, so PitchHigh 1 and PitchLow 0 give 65536.
uint32_t PitchOf(const mfxFrameData& data) {
  return (uint32_t{data.PitchHigh} << 16) | data.PitchLow;
}

// Builds the frame info for a parsed sequence header, for DecodeHeader and for each shown picture.
// A depth above 8 bits picks P010, else NV12, and chroma codes other than 0, 2 and 3 count as
// 4:2:0. A sequence that may code fields aligns its height to 32, so 1100 lines give 1120 instead
// of 1104. Such a sequence is also not marked progressive.
mfxFrameInfo FrameInfoOf(const Sps& sps) {
  mfxFrameInfo info{};
  info.FourCC = sps.bitDepth > 8 ? MFX_FOURCC_P010 : MFX_FOURCC_NV12;
  info.ChromaFormat = static_cast<mfxU16>(sps.chromaFormat == 0   ? MFX_CHROMAFORMAT_MONOCHROME
                                          : sps.chromaFormat == 2 ? MFX_CHROMAFORMAT_YUV422
                                          : sps.chromaFormat == 3 ? MFX_CHROMAFORMAT_YUV444
                                                                  : MFX_CHROMAFORMAT_YUV420);
  info.BitDepthLuma = static_cast<mfxU16>(sps.bitDepth);
  info.BitDepthChroma = static_cast<mfxU16>(sps.bitDepth);
  info.Width = Align(sps.width(), 16);
  info.Height = Align(sps.height(), sps.frameMbsOnly ? 16 : 32);
  info.CropX = static_cast<mfxU16>(sps.cropLeft);
  info.CropY = static_cast<mfxU16>(sps.cropTop);
  info.CropW = static_cast<mfxU16>(sps.cropWidth());
  info.CropH = static_cast<mfxU16>(sps.cropHeight());
  if (sps.timeScale && sps.unitsInTick) {
    // A tick is a field: two make a frame.
    info.FrameRateExtN = sps.timeScale;
    // Example: 60000 and 1001 give 60000/2002, about 29.97 frames a second.
    info.FrameRateExtD = 2 * sps.unitsInTick;
  }
  info.AspectRatioW = static_cast<mfxU16>(sps.sarWidth);
  info.AspectRatioH = static_cast<mfxU16>(sps.sarHeight);
  info.PicStruct = sps.frameMbsOnly ? MFX_PICSTRUCT_PROGRESSIVE : MFX_PICSTRUCT_UNKNOWN;
  return info;
}

// The sequence header in force for the first picture from nals[first] on: the last SPS before
// that picture's first slice. Invalid when there is none.
Sps SequenceAt(const uint8_t* data, const std::vector<Nal>& nals, size_t first) {
  // The scan stops at the first slice NAL unit, so a header after it belongs to a later picture.
  // Of several headers before that slice, the last one wins. Type 7 is the H.264 sequence
  // parameter set.
  const Nal* last = nullptr;
  for (size_t i = first; i < nals.size(); ++i) {
    const int type = NalType(data, nals[i]);
    if (IsVcl(type)) break;
    if (type == 7) last = &nals[i];
  }
  if (!last) return {};
  return ParseSps(data + last->payload, last->end - last->payload);
}

// The sum is taken in 64 bits so a large offset plus length cannot wrap around and pass. A null
// Data is accepted only with MaxLength 0.
bool BitstreamFits(const mfxBitstream& bs, const char* call) {
  if (uint64_t{bs.DataOffset} + bs.DataLength <= bs.MaxLength && (bs.Data || bs.MaxLength == 0))
    return true;
  Violation(std::string(call) + ": DataOffset + DataLength run past MaxLength");
  return false;
}

// Shared by Query, QueryIOSurf and Init. The first failing rule decides the status, and nothing is
// corrected.
mfxStatus CheckParams(const mfxVideoParam& params) {
  if (params.mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_UNSUPPORTED;
  // System memory only: this runtime has no video memory to offer.
  if (params.IOPattern != MFX_IOPATTERN_OUT_SYSTEM_MEMORY) return MFX_ERR_UNSUPPORTED;
  const mfxFrameInfo& info = params.mfx.FrameInfo;
  if (info.FourCC != MFX_FOURCC_NV12 || info.ChromaFormat != MFX_CHROMAFORMAT_YUV420)
    return MFX_ERR_UNSUPPORTED;
  if (info.Width == 0 || info.Height == 0 || info.Width % 16 || info.Height % 16)
    return MFX_ERR_INVALID_VIDEO_PARAM;
  return MFX_ERR_NONE;
}

}  // namespace

Decoder::~Decoder() {
  Close();
}

// The header from the session's last DecodeHeader becomes active. Without one, the picture buffer
// bound starts at 16 until the first header in the stream sets it. On failure, codec_ and packet_
// stay set for Close to free. Live is counted only after a successful open, matching Close's
// avcodec_is_open test.
mfxStatus Decoder::Init(const mfxVideoParam& params) {
  params_ = params;
  params_.ExtParam = nullptr;
  params_.NumExtParam = 0;
  active_ = session_.header;
  initialDpb_ = active_.valid ? active_.DpbFrames() : 16;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  packet_ = av_packet_alloc();
  if (!codec_ || !packet_) return MFX_ERR_MEMORY_ALLOC;
  codec_->thread_count = 1;
  if (avcodec_open2(codec_, codec, nullptr) < 0) return MFX_ERR_UNSUPPORTED;
  Live("decoders", 1);
  return MFX_ERR_NONE;
}

// Device tasks are dropped first, so no copy runs while surfaces are released; each dropped task
// frees its own frame. The early return makes a second Close, such as the destructor's, do
// nothing, because the libavcodec free calls null codec_ and packet_.
void Decoder::Close() {
  if (!codec_ && !packet_) return;
  session_.device.DropTasksOf(kDecoder);
  for (Held& held : held_) LetGoOfSurface(*held.surface);
  held_.clear();
  for (AVFrame* frame : ready_) av_frame_free(&frame);
  ready_.clear();
  if (codec_ && avcodec_is_open(codec_)) Live("decoders", -1);
  avcodec_free_context(&codec_);
  av_packet_free(&packet_);
}

// Reports Init's parameters, not those of a sequence header adopted later.
mfxStatus Decoder::GetVideoParam(mfxVideoParam& params) const {
  params.mfx = params_.mfx;
  params.IOPattern = params_.IOPattern;
  params.AsyncDepth = params_.AsyncDepth;
  return MFX_ERR_NONE;
}

// A surface goes back once its picture was shown, another picture was shown after it, and its copy
// task has finished. Example: A is shown, then B, which gives A a shownAfter of 1, so A is
// released once copied while B stays. Unshown pictures stay held, and after the no-surface fault
// every surface stays until Close.
void Decoder::LetGoOfOldSurfaces() {
  if (keepSurfaces_) return;
  for (auto it = held_.begin(); it != held_.end();) {
    // A shown picture stays a reference until the next one is shown, as in a real decoder's
    // picture buffer.
    if (it->shown && it->shownAfter >= 1 && session_.device.Done(*it->copy)) {
      LetGoOfSurface(*it->surface);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

mfxStatus Decoder::CheckSequence(const uint8_t* data, const std::vector<Nal>& nals, size_t first,
                                 bool& changed) {
  const Sps next = SequenceAt(data, nals, first);
  // Headers are compared byte for byte, and no header or the same bytes means no change. The first
  // header seen, when Init had none, is adopted silently.
  if (!next.valid || (active_.valid && next.bytes == active_.bytes)) return MFX_ERR_NONE;
  if (!active_.valid) {
    active_ = next;
    initialDpb_ = next.DpbFrames();
    return MFX_ERR_NONE;
  }
  const mfxFrameInfo& info = params_.mfx.FrameInfo;
  // A new header may not grow past Init's frame size, need more reference frames than the first
  // header, or change chroma format or bit depth. After Init at 1920x1088, a 1280x720 header is a
  // change and a 3840x2160 one is incompatible.
  if (next.width() > info.Width || next.height() > info.Height || next.DpbFrames() > initialDpb_ ||
      next.chromaFormat != active_.chromaFormat || next.bitDepth != active_.bitDepth) {
    Count("incompatible");
    return MFX_ERR_INCOMPATIBLE_VIDEO_PARAM;
  }
  Count("param-changed");
  active_ = next;
  changed = true;
  return MFX_ERR_NONE;
}

// Moves every picture libavcodec has ready into ready_, in libavcodec's output order. It stops
// when receive fails (nothing ready, end of stream or an error) or when no frame can be allocated.
void Decoder::Collect() {
  for (;;) {
    AVFrame* frame = av_frame_alloc();
    if (!frame || avcodec_receive_frame(codec_, frame) < 0) {
      av_frame_free(&frame);
      return;
    }
    ready_.push_back(frame);
  }
}

mfxStatus Decoder::DecodeUnit(mfxFrameSurface1& work) {
  // The unit number goes out as the packet's pts and comes back on the decoded frame. Show uses it
  // to find the surface the unit was decoded into, even when pictures come out in another order.
  const int64_t unit = units_++;
  // Fires before the surface is taken; the unit number is spent anyway.
  if (FireOnce(&Config::decodeLostAt, static_cast<int>(unit))) {
    session_.device.Lose();
    return MFX_ERR_DEVICE_LOST;
  }
  if (FireOnce(&Config::decodeNoSurfaceFrom, static_cast<int>(unit))) keepSurfaces_ = true;
  HoldSurface(work);
  held_.push_back(Held{&work, unit, false, 0, nullptr});
  av_packet_unref(packet_);
  if (av_new_packet(packet_, static_cast<int>(gathered_.size())) < 0) return MFX_ERR_MEMORY_ALLOC;
  std::memcpy(packet_->data, gathered_.data(), gathered_.size());
  packet_->pts = unit;
  gathered_.clear();
  gatheredPicture_ = false;
  if (avcodec_send_packet(codec_, packet_) < 0) {
    // A unit the decoder cannot read yields no picture; its surface is free again.
    LetGoOfSurface(work);
    held_.pop_back();
  }
  Collect();
  return MFX_ERR_NONE;
}

// Precondition: ready_ is not empty. The surface handed out is the one held for the frame's unit,
// not necessarily this call's work surface. The task owns the frame: `work` frees it after
// copying, or `dropped` frees it if the task never runs.
mfxStatus Decoder::Show(mfxFrameSurface1** out, mfxSyncPoint* point) {
  AVFrame* frame = ready_.front();
  ready_.pop_front();
  const auto it = std::find_if(held_.begin(), held_.end(),
                               [frame](const Held& h) { return h.unit == frame->pts; });
  if (it == held_.end()) {
    av_frame_free(&frame);
    Violation("the emulator lost the surface of a decoded picture");
    return MFX_ERR_UNKNOWN;
  }
  // Earlier shown pictures age first, so this one starts at 0 and the previous one reaches 1 and
  // can be released.
  for (Held& h : held_)
    if (h.shown) ++h.shownAfter;
  it->shown = true;
  mfxFrameSurface1* surface = it->surface;
  const uint32_t order = shown_++;
  Count("picturesDecoded");
  // Format and rate come from the active header, or from a default one when none is active. Size
  // comes from the surface and crop from the decoded frame.
  mfxFrameInfo info = FrameInfoOf(active_.valid ? active_ : Sps{});
  info.Width = surface->Info.Width;
  info.Height = surface->Info.Height;
  info.CropX = 0;
  info.CropY = 0;
  info.CropW = static_cast<mfxU16>(frame->width);
  info.CropH = static_cast<mfxU16>(frame->height);
  surface->Info = info;
  surface->Data.FrameOrder = order;

  auto task = std::make_shared<Task>();
  task->owner = kDecoder;
  task->hangs = FireOnce(&Config::decodeHangAt, static_cast<int>(order));
  // Sizes are checked on the device thread against the surface as it is then, and only 8-bit
  // planar 4:2:0 frames are copied.
  task->work = [frame, surface](bool lost) mutable {
    mfxStatus status = MFX_ERR_NONE;
    const uint32_t pitch = PitchOf(surface->Data);
    const bool fits = static_cast<uint32_t>(frame->width) <= pitch &&
                      frame->width <= surface->Info.Width && frame->height <= surface->Info.Height;
    if (lost) {
      status = MFX_ERR_DEVICE_LOST;
    } else if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
      status = MFX_ERR_UNSUPPORTED;
    } else if (!fits) {
      status = MFX_ERR_UNDEFINED_BEHAVIOR;
    } else {
      for (int y = 0; y < frame->height; ++y)
        std::memcpy(surface->Data.Y + size_t{pitch} * y, frame->data[0] + frame->linesize[0] * y,
                    static_cast<size_t>(frame->width));
      // Chroma sizes round up: a 1919x1079 picture has 540 rows of 960 U and V samples. These are
      // interleaved, U first, into the NV12 UV plane.
      for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        uint8_t* pairs = surface->Data.UV + size_t{pitch} * y;
        const uint8_t* u = frame->data[1] + frame->linesize[1] * y;
        const uint8_t* v = frame->data[2] + frame->linesize[2] * y;
        for (int x = 0; x < (frame->width + 1) / 2; ++x) {
          pairs[2 * x] = u[x];
          pairs[2 * x + 1] = v[x];
        }
      }
    }
    av_frame_free(&frame);
    return status;
  };
  task->dropped = [frame]() mutable { av_frame_free(&frame); };
  it->copy = task;
  session_.device.Submit(task);
  *out = surface;
  *point = session_.Register(task);
  return MFX_ERR_NONE;
}

// Checks run in this order: old surfaces are released, then the lost device, work surface,
// bitstream and busy fault are tested, and only then is the call counted. A picture already
// decoded goes out before any input is read, leaving the bitstream for the caller to pass again.
// Otherwise NAL units are gathered until the next access unit starts, and the finished unit is
// decoded into `work`.
mfxStatus Decoder::DecodeFrameAsync(mfxBitstream* bs, mfxFrameSurface1* work,
                                    mfxFrameSurface1** out, mfxSyncPoint* point) {
  if (!out || !point || !work) return MFX_ERR_NULL_PTR;
  *out = nullptr;
  *point = nullptr;
  LetGoOfOldSurfaces();
  if (session_.device.lost()) return MFX_ERR_DEVICE_LOST;
  const mfxFrameInfo& info = params_.mfx.FrameInfo;
  if (!work->Data.Y || !work->Data.UV || PitchOf(work->Data) < work->Info.Width ||
      work->Info.Width < info.Width || work->Info.Height < info.Height) {
    Violation("MFXVideoDECODE_DecodeFrameAsync: a work surface that is not mapped or too small");
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  }
  if (LockedCount(*work) != 0) {
    Violation("MFXVideoDECODE_DecodeFrameAsync: a work surface the runtime still holds");
    return MFX_ERR_MORE_SURFACE;
  }
  if (bs && !BitstreamFits(*bs, "MFXVideoDECODE_DecodeFrameAsync"))
    return MFX_ERR_UNDEFINED_BEHAVIOR;
  if (TakeBusyAnswer(true)) return MFX_WRN_DEVICE_BUSY;
  Count("DecodeFrameAsync");
  if (!ready_.empty()) return Show(out, point);

  // Draining decodes the last gathered unit and sends end of stream to libavcodec once, guarded by
  // flushed_. Each later call hands out one held-back picture until MFX_ERR_MORE_DATA says none is
  // left.
  if (!bs) {
    // The end of the stream: the last access unit, then the pictures held back.
    if (gatheredPicture_) {
      if (const mfxStatus status = DecodeUnit(*work); status != MFX_ERR_NONE) return status;
    }
    if (ready_.empty() && !flushed_) {
      avcodec_send_packet(codec_, nullptr);
      flushed_ = true;
      Collect();
    }
    return ready_.empty() ? MFX_ERR_MORE_DATA : Show(out, point);
  }

  const uint8_t* data = bs->Data + bs->DataOffset;
  size_t leading = 0;
  const std::vector<Nal> nals = SplitNals(data, bs->DataLength, &leading);
  // Bytes before the first start code continue the NAL unit gathered last.
  if (!gathered_.empty()) gathered_.insert(gathered_.end(), data, data + leading);
  size_t consumed = leading;
  // Advances past the last NAL unit gathered; units not taken stay for the next call.
  const auto consume = [&] {
    bs->DataOffset += static_cast<mfxU32>(consumed);
    bs->DataLength -= static_cast<mfxU32>(consumed);
  };
  bool complete = false;
  for (size_t i = 0; i < nals.size(); ++i) {
    const Nal& nal = nals[i];
    // This NAL unit opens the next access unit, so the gathered one is complete and this unit
    // stays in the bitstream.
    if (gatheredPicture_ && StartsAccessUnit(data, nal)) {
      complete = true;
      break;
    }
    // The sequence is checked only at the start of an access unit, while nothing is gathered.
    if (gathered_.empty()) {
      bool changed = false;
      if (const mfxStatus status = CheckSequence(data, nals, i, changed); status != MFX_ERR_NONE) {
        // The new sequence header stays in the bitstream for the decoder that follows it.
        consume();
        return status;
      }
      // The new header is active and still in the bitstream, so on the next call it matches
      // active_ and decoding goes on past it.
      if (changed) {
        consume();
        return MFX_WRN_VIDEO_PARAM_CHANGED;
      }
    }
    gathered_.insert(gathered_.end(), data + nal.start, data + nal.end);
    if (IsVcl(NalType(data, nal))) gatheredPicture_ = true;
    consumed = nal.end;
  }
  consume();
  // The last unit gathered waits for the next unit's start, or for draining with a null bitstream.
  if (!complete) return MFX_ERR_MORE_DATA;
  if (const mfxStatus status = DecodeUnit(*work); status != MFX_ERR_NONE) return status;
  if (!ready_.empty()) return Show(out, point);
  // The surface went to the unit; more data waits for another one.
  return bs->DataLength > 0 ? MFX_ERR_MORE_SURFACE : MFX_ERR_MORE_DATA;
}

void CloseDecoder(Session& session) {
  if (!session.decoder) return;
  session.decoder->Close();
  session.decoder.reset();
}

}  // namespace mfxemu

using namespace mfxemu;

extern "C" {

// Looks for a sequence header (type 7) followed by a picture parameter set (type 8), answering
// MFX_ERR_MORE_DATA until both are in. On success the bitstream starts at that header, and `par`
// gets its frame info, profile, level and any video signal info. The session keeps the header for
// the decoder that Init makes.
mfxStatus MFXVideoDECODE_DecodeHeader(mfxSession handle, mfxBitstream* bs, mfxVideoParam* par) {
  Session* session = Find(handle, "MFXVideoDECODE_DecodeHeader");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!bs || !par) return MFX_ERR_NULL_PTR;
  if (!BitstreamFits(*bs, "MFXVideoDECODE_DecodeHeader")) return MFX_ERR_UNDEFINED_BEHAVIOR;
  if (par->mfx.CodecId != MFX_CODEC_AVC) return MFX_ERR_UNSUPPORTED;
  const uint8_t* data = bs->Data + bs->DataOffset;
  const std::vector<Nal> nals = SplitNals(data, bs->DataLength);
  size_t first = nals.size();
  bool pps = false;
  for (size_t i = 0; i < nals.size(); ++i) {
    const int type = NalType(data, nals[i]);
    if (type == 7 && first == nals.size()) first = i;
    if (type == 8 && first < i) pps = true;
  }
  if (first == nals.size() || !pps) {
    // Everything before a sequence header is of no use; keep what may be the start of one.
    const size_t skip =
        first < nals.size() ? nals[first].start : (bs->DataLength > 3 ? bs->DataLength - 3 : 0);
    bs->DataOffset += static_cast<mfxU32>(skip);
    bs->DataLength -= static_cast<mfxU32>(skip);
    return MFX_ERR_MORE_DATA;
  }
  const Sps sps = SequenceAt(data, nals, first);
  if (!sps.valid) return MFX_ERR_UNSUPPORTED;
  bs->DataOffset += static_cast<mfxU32>(nals[first].start);
  bs->DataLength -= static_cast<mfxU32>(nals[first].start);
  par->mfx.FrameInfo = FrameInfoOf(sps);
  par->mfx.CodecProfile = static_cast<mfxU16>(sps.profile);
  par->mfx.CodecLevel = static_cast<mfxU16>(sps.level);
  for (mfxU16 i = 0; i < par->NumExtParam; ++i) {
    mfxExtBuffer* ext = par->ExtParam ? par->ExtParam[i] : nullptr;
    if (!ext || ext->BufferId != MFX_EXTBUFF_VIDEO_SIGNAL_INFO) continue;
    auto& signal = *reinterpret_cast<mfxExtVideoSignalInfo*>(ext);
    signal.VideoFormat = 5;
    signal.VideoFullRange = sps.fullRange;
    signal.ColourDescriptionPresent = sps.colourDescribed;
    signal.ColourPrimaries = static_cast<mfxU16>(sps.primaries);
    signal.TransferCharacteristics = static_cast<mfxU16>(sps.transfer);
    signal.MatrixCoefficients = static_cast<mfxU16>(sps.matrix);
  }
  session->header = sps;
  return MFX_ERR_NONE;
}

// A null input answers success with `out` untouched. Otherwise `out` gets the input before the
// check, even if the check fails.
mfxStatus MFXVideoDECODE_Query(mfxSession handle, mfxVideoParam* in, mfxVideoParam* out) {
  if (!Find(handle, "MFXVideoDECODE_Query")) return MFX_ERR_INVALID_HANDLE;
  if (!out) return MFX_ERR_NULL_PTR;
  if (!in) return MFX_ERR_NONE;
  if (in != out) {
    out->mfx = in->mfx;
    out->IOPattern = in->IOPattern;
    out->AsyncDepth = in->AsyncDepth;
  }
  return CheckParams(*in);
}

mfxStatus MFXVideoDECODE_QueryIOSurf(mfxSession handle, mfxVideoParam* par,
                                     mfxFrameAllocRequest* request) {
  Session* session = Find(handle, "MFXVideoDECODE_QueryIOSurf");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!par || !request) return MFX_ERR_NULL_PTR;
  if (const mfxStatus status = CheckParams(*par); status != MFX_ERR_NONE) return status;
  // Example: 4 reference frames and AsyncDepth 0, read as 4, give a minimum of 6 and a suggestion
  // of 9.
  const int dpb = session->header.valid ? session->header.DpbFrames() : 16;
  const int asyncDepth = par->AsyncDepth ? par->AsyncDepth : 4;
  *request = {};
  request->Info = par->mfx.FrameInfo;
  request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_SYSTEM_MEMORY;
  // The picture buffer, the picture being decoded and the last one shown; then one more for
  // each picture the application may keep in flight.
  request->NumFrameMin = static_cast<mfxU16>(dpb + 2);
  request->NumFrameSuggested = static_cast<mfxU16>(dpb + 1 + asyncDepth);
  return MFX_ERR_NONE;
}

mfxStatus MFXVideoDECODE_Init(mfxSession handle, mfxVideoParam* par) {
  Session* session = Find(handle, "MFXVideoDECODE_Init");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!par) return MFX_ERR_NULL_PTR;
  if (session->decoder) return MFX_ERR_UNDEFINED_BEHAVIOR;
  if (const mfxStatus status = CheckParams(*par); status != MFX_ERR_NONE) return status;
  if (CurrentConfig().decodeInitUnsupported) return MFX_ERR_UNSUPPORTED;
  auto decoder = std::make_unique<Decoder>(*session);
  // A decoder that fails Init is destroyed here, and its destructor frees what Init allocated.
  if (const mfxStatus status = decoder->Init(*par); status != MFX_ERR_NONE) return status;
  session->decoder = std::move(decoder);
  return MFX_ERR_NONE;
}

mfxStatus MFXVideoDECODE_Close(mfxSession handle) {
  Session* session = Find(handle, "MFXVideoDECODE_Close");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!session->decoder) return MFX_ERR_NOT_INITIALIZED;
  CloseDecoder(*session);
  return MFX_ERR_NONE;
}

mfxStatus MFXVideoDECODE_GetVideoParam(mfxSession handle, mfxVideoParam* par) {
  Session* session = Find(handle, "MFXVideoDECODE_GetVideoParam");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!par) return MFX_ERR_NULL_PTR;
  if (!session->decoder) return MFX_ERR_NOT_INITIALIZED;
  return session->decoder->GetVideoParam(*par);
}

mfxStatus MFXVideoDECODE_DecodeFrameAsync(mfxSession handle, mfxBitstream* bs,
                                          mfxFrameSurface1* work, mfxFrameSurface1** out,
                                          mfxSyncPoint* point) {
  Session* session = Find(handle, "MFXVideoDECODE_DecodeFrameAsync");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  if (!session->decoder) return MFX_ERR_NOT_INITIALIZED;
  return session->decoder->DecodeFrameAsync(bs, work, out, point);
}

}  // extern "C"
