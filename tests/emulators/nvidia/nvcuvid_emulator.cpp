// The emulated NVDEC library (libnvcuvid.so.1): context locks; the video source, demultiplexing
// with libavformat on a thread of its own; the parser, splitting the stream into pictures with
// libavcodec's H.264 parser; and the decoder, decoding with libavcodec into NV12 surfaces of the
// target size with a pitch wider than the picture. Built without the video source as well
// (NVEMU_WITHOUT_VIDEO_SOURCE), as newer drivers come.
#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "emulator.h"
#include "nvidia/nvidia_status.h"

namespace {

using namespace quarvix;

// Turns a numeric status from nvidia_status.h into the driver's CUresult type.
CUresult Error(int code) {
  return static_cast<CUresult>(code);
}

// Surfaces are handed out with rows this wide at least, as the hardware pads them.
constexpr unsigned kPitchAlignment = 512;

// What a CUvideoctxlock handle points to: the context it was created for, and the recursive mutex
// cuvidDecodePicture holds while it decodes.
struct Lock {
  CUcontext context = nullptr;
  std::recursive_mutex mutex;
};

// Guards the registries of live locks, decoders, parsers and sources; each handle is looked up in
// its set before use, so a stale pointer is caught as not live instead of being dereferenced.
std::mutex registryMutex;
std::set<Lock*> locks;

bool IsLock(Lock* lock) {
  std::lock_guard guard(registryMutex);
  return locks.count(lock) != 0;
}

// ---------------------------------------------------------------------------------------------
// Decoder

struct Parser;

// A picture waiting for the display callback: its surface, the field flags and the client's
// timestamp, copied into CUVIDPARSERDISPINFO by SendDisplays.
struct Display {
  int surface;
  int progressive;
  int topFieldFirst;
  int repeatFirstField;
  CUvideotimestamp timestamp;
};

// What the parser knew about a picture when it was decoded.
struct PictureInfo {
  int surface;
  CUvideotimestamp timestamp;
};

// What a CUvideodecoder handle points to. Each picture sent to libavcodec gets a serial as its
// pts, and decoding maps that serial to the surface and timestamp it was decoded for, so Output
// can place frames that come back later or in another order.
struct Decoder {
  CUVIDDECODECREATEINFO info{};
  CUcontext context = nullptr;
  Lock* lock = nullptr;
  std::mutex mutex;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  // Bytes per row of every surface: ulTargetWidth rounded up to a multiple of kPitchAlignment.
  unsigned pitch = 0;
  struct Surface {
    std::vector<uint8_t> nv12;
    bool pending = false;    // decoding, not yet output
    bool ready = false;      // holds a picture
    bool displayed = false;  // shown to the client and not mapped since
    // Mappings of this surface not yet unmapped; decoding into it while this is above 0 is a
    // breach.
    int mapped = 0;
  };
  std::vector<Surface> surfaces;
  // Serials sent to libavcodec whose frames have not come out yet.
  std::map<int64_t, PictureInfo> decoding;
  int64_t nextSerial = 0;
  // Calls on this decoder, counted from 0 and compared with decode-lost and map-fails.
  int decodeCalls = 0;
  int mapCalls = 0;
  struct Mapped {
    std::unique_ptr<uint8_t[]> memory;
    int surface;
  };
  // Mapped copies keyed by the address handed to the client; their number is capped at
  // ulNumOutputSurfaces.
  std::map<unsigned long long, Mapped> mappedFrames;

  ~Decoder() {
    avcodec_free_context(&codec);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scaler);
  }
  // NV12 size: a full luma plane plus a half-height plane of interleaved chroma. Example: pitch
  // 1024 and target height 720 give 1024*720*3/2 = 1105920 bytes.
  size_t SurfaceBytes() const { return size_t{pitch} * info.ulTargetHeight * 3 / 2; }
  void Output(AVFrame* picture, std::deque<Display>& displays);
  void Drain(std::deque<Display>& displays);
};

std::set<Decoder*> decoders;

// Null for any handle not in the registry.
Decoder* LiveDecoder(CUvideodecoder handle) {
  std::lock_guard guard(registryMutex);
  auto* decoder = static_cast<Decoder*>(handle);
  return decoders.count(decoder) ? decoder : nullptr;
}

// Crops the display area and scales it into the target rectangle of the surface.
void Decoder::Output(AVFrame* picture, std::deque<Display>& displays) {
  // A frame whose serial is no longer awaited, because its send failed and the serial was erased,
  // is dropped.
  auto it = decoding.find(picture->pts);
  if (it == decoding.end()) return;
  const PictureInfo known = it->second;
  decoding.erase(it);
  Surface& surface = surfaces[static_cast<size_t>(known.surface)];
  surface.pending = false;
  // The display area is clamped to the decoded frame, so an area larger than the picture reads
  // only real pixels.
  const int left = std::max<int>(0, info.display_area.left);
  const int top = std::max<int>(0, info.display_area.top);
  const int right = std::min<int>(picture->width, info.display_area.right);
  const int bottom = std::min<int>(picture->height, info.display_area.bottom);
  const int targetWidth = info.target_rect.right - info.target_rect.left;
  const int targetHeight = info.target_rect.bottom - info.target_rect.top;
  // sws_getCachedContext reuses the scaler while sizes and formats are unchanged and builds a new
  // one otherwise.
  scaler = sws_getCachedContext(
      scaler, right - left, bottom - top, static_cast<AVPixelFormat>(picture->format), targetWidth,
      targetHeight, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // Without a scaler the surface is no longer pending but neither ready nor queued for display.
  if (!scaler) return;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  const uint8_t* source[4] = {};
  int sourceStrides[4] = {};
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma planes start at the crop shifted by the format's subsampling: for 4:2:0 a crop at (8,
    // 4) starts chroma at (4, 2).
    const int x = plane ? left >> desc->log2_chroma_w : left;
    const int y = plane ? top >> desc->log2_chroma_h : top;
    source[plane] = picture->data[plane] + static_cast<ptrdiff_t>(y) * picture->linesize[plane] + x;
    sourceStrides[plane] = picture->linesize[plane];
  }
  uint8_t* base = surface.nv12.data();
  // Luma starts at the target rectangle's corner; chroma starts after ulTargetHeight rows of luma,
  // half as many rows down, at the same byte column since NV12 interleaves U and V.
  uint8_t* target[4] = {
      base + static_cast<size_t>(info.target_rect.top) * pitch + info.target_rect.left,
      base + size_t{pitch} * info.ulTargetHeight +
          static_cast<size_t>(info.target_rect.top / 2) * pitch + info.target_rect.left,
      nullptr, nullptr};
  int targetStrides[4] = {static_cast<int>(pitch), static_cast<int>(pitch), 0, 0};
  sws_scale(scaler, source, sourceStrides, 0, bottom - top, target, targetStrides);
  surface.ready = true;
  // displayed marks a picture shown but not yet mapped; decoding into the surface before a map
  // records the picture as lost.
  surface.displayed = true;
  // progressive_frame is 1 unless libavcodec marked the frame interlaced.
  displays.push_back(Display{known.surface, picture->interlaced_frame ? 0 : 1,
                             picture->top_field_first, picture->repeat_pict, known.timestamp});
}

void Decoder::Drain(std::deque<Display>& displays) {
  // Takes every frame libavcodec has finished; frames held back for reordering stay inside until a
  // later send or the end-of-stream flush.
  while (avcodec_receive_frame(codec, frame) == 0) {
    Output(frame, displays);
    av_frame_unref(frame);
  }
}

// ---------------------------------------------------------------------------------------------
// Parser

struct Parser {
  CUVIDPARSERPARAMS params{};
  AVCodecParserContext* splitter = nullptr;
  AVCodecContext* context = nullptr;
  // haveSequence and sequence hold the format last told to the client; refused records that the
  // sequence callback answered 0, which fails each picture until the format changes.
  bool haveSequence = false;
  bool refused = false;
  CUVIDEOFORMAT sequence{};
  // How many surface indices pictures rotate through: ulMaxNumDecodeSurfaces at first, then any
  // sequence callback answer above 1.
  unsigned surfaces = 0;
  unsigned nextSurface = 0;
  Decoder* decoder = nullptr;  // the one the client decodes this parser's pictures with
  std::deque<Display> displays;
  // The picture being handed to the client's decode callback.
  PictureInfo current{};
  // An end-of-stream packet came: the stream has had its last packet.
  bool ended = false;

  ~Parser() {
    av_parser_close(splitter);
    avcodec_free_context(&context);
  }
};

// The parser whose callbacks are running on this thread; cuvidDecodePicture reads it to learn the
// picture's timestamp and where to queue displays.
thread_local Parser* parsing = nullptr;
std::set<Parser*> parsers;

// Builds the format from what the H.264 parser has seen: a frame rate only when both parts are
// positive, and depth and chroma format from the pixel format, 8-bit 4:2:0 when that is unknown.
CUVIDEOFORMAT SequenceOf(const Parser& p) {
  CUVIDEOFORMAT f{};
  f.codec = cudaVideoCodec_H264;
  const AVCodecContext& c = *p.context;
  if (c.framerate.num > 0 && c.framerate.den > 0) {
    f.frame_rate.numerator = static_cast<unsigned>(c.framerate.num);
    f.frame_rate.denominator = static_cast<unsigned>(c.framerate.den);
  }
  // An unknown field order counts as progressive.
  f.progressive_sequence = p.splitter->field_order == AV_FIELD_PROGRESSIVE ||
                           p.splitter->field_order == AV_FIELD_UNKNOWN;
  const AVPixFmtDescriptor* desc =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.splitter->format));
  const int depth = desc ? desc->comp[0].depth : 8;
  f.bit_depth_luma_minus8 = static_cast<unsigned char>(depth - 8);
  f.bit_depth_chroma_minus8 = f.bit_depth_luma_minus8;
  f.chroma_format = cudaVideoChromaFormat_420;
  if (desc && desc->nb_components == 1) {
    f.chroma_format = cudaVideoChromaFormat_Monochrome;
  } else if (desc && desc->log2_chroma_h == 0) {
    // 4:2:2 halves only the chroma width, 4:4:4 halves neither.
    f.chroma_format = desc->log2_chroma_w ? cudaVideoChromaFormat_422 : cudaVideoChromaFormat_444;
  }
  f.min_num_decode_surfaces = 8;
  f.coded_width = static_cast<unsigned>(p.splitter->coded_width);
  f.coded_height = static_cast<unsigned>(p.splitter->coded_height);
  f.display_area.right = p.splitter->width;
  f.display_area.bottom = p.splitter->height;
  f.display_aspect_ratio.x = p.splitter->width;
  f.display_aspect_ratio.y = p.splitter->height;
  return f;
}

// Frame rate and display area are not compared, so only a change of coded size, chroma format or
// luma depth calls the sequence callback again.
bool SameSequence(const CUVIDEOFORMAT& a, const CUVIDEOFORMAT& b) {
  return a.coded_width == b.coded_width && a.coded_height == b.coded_height &&
         a.chroma_format == b.chroma_format && a.bit_depth_luma_minus8 == b.bit_depth_luma_minus8;
}

// Each display is popped before its callback, so a callback that fails leaves the pictures after
// it still queued.
CUresult SendDisplays(Parser& p) {
  while (!p.displays.empty()) {
    const Display d = p.displays.front();
    p.displays.pop_front();
    CUVIDPARSERDISPINFO info{};
    info.picture_index = d.surface;
    info.progressive_frame = d.progressive;
    info.top_field_first = d.topFieldFirst;
    info.repeat_first_field = d.repeatFirstField;
    info.timestamp = d.timestamp;
    if (!p.params.pfnDisplayPicture(p.params.pUserData, &info)) return CUDA_ERROR_UNKNOWN;
  }
  return CUDA_SUCCESS;
}

CUresult HandlePicture(Parser& p, const uint8_t* data, int size, int64_t pts) {
  // Until the splitter has seen a sequence header there is no size, and the picture is skipped
  // without an error.
  if (p.splitter->coded_width <= 0 || p.splitter->coded_height <= 0) return CUDA_SUCCESS;
  const CUVIDEOFORMAT sequence = SequenceOf(p);
  if (!p.haveSequence || !SameSequence(sequence, p.sequence)) {
    CUVIDEOFORMAT told = sequence;
    const int answer = p.params.pfnSequenceCallback(p.params.pUserData, &told);
    p.haveSequence = true;
    p.sequence = sequence;
    // An answer of 0 refuses the sequence, 1 keeps the surface count, and anything above 1
    // replaces it.
    p.refused = answer == 0;
    if (answer > 1) p.surfaces = static_cast<unsigned>(answer);
  }
  if (p.refused) return CUDA_ERROR_UNKNOWN;
  // The next surface that is not still being decoded into.
  int surface = -1;
  // Round robin from nextSurface, skipping surfaces the decoder still has pending: with 8 surfaces
  // of which 3 are pending, the first free one is found within 8 tries; with all 8 pending the
  // picture fails.
  for (unsigned tries = 0; tries < p.surfaces; ++tries) {
    const unsigned candidate = p.nextSurface;
    p.nextSurface = (p.nextSurface + 1) % p.surfaces;
    // Before the first decode the parser knows no decoder, so any surface is taken.
    if (p.decoder && candidate < p.decoder->surfaces.size() &&
        p.decoder->surfaces[candidate].pending)
      continue;
    surface = static_cast<int>(candidate);
    break;
  }
  if (surface < 0) return CUDA_ERROR_UNKNOWN;
  // The whole picture is passed as one slice at offset 0.
  static const unsigned kSliceOffsets[1] = {0};
  CUVIDPICPARAMS picture{};
  // Sizes in macroblocks, e.g. coded 1920x1088 gives 120 by 68; cuvidDecodePicture requires these
  // times 16 to equal the decoder's ulWidth and ulHeight.
  picture.PicWidthInMbs = static_cast<int>(sequence.coded_width / 16);
  picture.FrameHeightInMbs = static_cast<int>(sequence.coded_height / 16);
  picture.CurrPicIdx = surface;
  picture.field_pic_flag = p.splitter->picture_structure == AV_PICTURE_STRUCTURE_TOP_FIELD ||
                           p.splitter->picture_structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
  picture.bottom_field_flag = p.splitter->picture_structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
  picture.nBitstreamDataLen = static_cast<unsigned>(size);
  picture.pBitstreamData = data;
  picture.nNumSlices = 1;
  picture.pSliceDataOffsets = kSliceOffsets;
  picture.ref_pic_flag = 1;
  picture.intra_pic_flag = p.splitter->key_frame == 1;
  // A picture without a timestamp reports 0.
  p.current = PictureInfo{surface, pts == AV_NOPTS_VALUE ? 0 : pts};
  // The client decodes inside this callback; cuvidDecodePicture links this parser to its decoder
  // and queues the frames it finishes, which go to the display callback right after.
  if (!p.params.pfnDecodePicture(p.params.pUserData, &picture)) return CUDA_ERROR_UNKNOWN;
  return SendDisplays(p);
}

}  // namespace

extern "C" {

// Declared through the ffnvcodec types, so a definition with another signature fails to build.
tcuvidCtxLockCreate cuvidCtxLockCreate;
tcuvidCtxLockDestroy cuvidCtxLockDestroy;
tcuvidCreateVideoParser cuvidCreateVideoParser;
tcuvidParseVideoData cuvidParseVideoData;
tcuvidDestroyVideoParser cuvidDestroyVideoParser;
tcuvidCreateDecoder cuvidCreateDecoder;
tcuvidDecodePicture cuvidDecodePicture;
tcuvidDestroyDecoder cuvidDestroyDecoder;
tcuvidMapVideoFrame64 cuvidMapVideoFrame64;
tcuvidUnmapVideoFrame64 cuvidUnmapVideoFrame64;

// A lock is tied to a live context, and decoders created with it use that context without it being
// current.
CUresult cuvidCtxLockCreate(CUvideoctxlock* lock, CUcontext context) {
  if (!lock) return Error(kCudaErrorInvalidValue);
  if (!nvemu::IsLiveContext(context)) {
    nvemu::Violation("cuvidCtxLockCreate on a context that is not live");
    return Error(kCudaErrorInvalidContext);
  }
  auto* created = new Lock;
  created->context = context;
  {
    std::lock_guard guard(registryMutex);
    locks.insert(created);
  }
  nvemu::Live("ctxLocks", 1);
  *lock = reinterpret_cast<CUvideoctxlock>(created);
  return CUDA_SUCCESS;
}

CUresult cuvidCtxLockDestroy(CUvideoctxlock lock) {
  auto* l = reinterpret_cast<Lock*>(lock);
  {
    std::lock_guard guard(registryMutex);
    if (!locks.erase(l)) {
      nvemu::Violation("cuvidCtxLockDestroy of a lock that is not live");
      return Error(kCudaErrorInvalidValue);
    }
  }
  nvemu::Live("ctxLocks", -1);
  delete l;
  return CUDA_SUCCESS;
}

CUresult cuvidCreateVideoParser(CUvideoparser* parser, CUVIDPARSERPARAMS* params) {
  // All three callbacks and a nonzero surface count are required, and only H.264 is accepted.
  if (!parser || !params || !params->pfnSequenceCallback || !params->pfnDecodePicture ||
      !params->pfnDisplayPicture || params->ulMaxNumDecodeSurfaces == 0)
    return Error(kCudaErrorInvalidValue);
  if (params->CodecType != cudaVideoCodec_H264) return Error(kCudaErrorNotSupported);
  // unique_ptr frees the half-built parser on any early return; the caller gets it only after
  // registration.
  auto created = std::make_unique<Parser>();
  created->params = *params;
  created->surfaces = params->ulMaxNumDecodeSurfaces;
  created->splitter = av_parser_init(AV_CODEC_ID_H264);
  created->context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  if (!created->splitter || !created->context) return Error(kCudaErrorOutOfMemory);
  {
    std::lock_guard guard(registryMutex);
    parsers.insert(created.get());
  }
  nvemu::Live("parsers", 1);
  *parser = created.release();
  return CUDA_SUCCESS;
}

// Unregistered before deleting, so a later call with the same handle is caught as not live.
CUresult cuvidDestroyVideoParser(CUvideoparser parser) {
  auto* p = static_cast<Parser*>(parser);
  {
    std::lock_guard guard(registryMutex);
    if (!parsers.erase(p)) {
      nvemu::Violation("cuvidDestroyVideoParser of a parser that is not live");
      return Error(kCudaErrorInvalidValue);
    }
  }
  nvemu::Live("parsers", -1);
  delete p;
  return CUDA_SUCCESS;
}

CUresult cuvidParseVideoData(CUvideoparser parser, CUVIDSOURCEDATAPACKET* packet) {
  auto* p = static_cast<Parser*>(parser);
  {
    std::lock_guard guard(registryMutex);
    if (!parsers.count(p)) {
      nvemu::Violation("cuvidParseVideoData on a parser that is not live");
      return Error(kCudaErrorInvalidValue);
    }
  }
  if (!packet) return Error(kCudaErrorInvalidValue);
  // NVDEC's nvcuvid.h, CUVIDSOURCEDATAPACKET: payload_size "may be zero if EOS flag is set" (and
  // only then), and CUVID_PKT_ENDOFSTREAM is "set when this is the last packet for this stream".
  const bool endOfStream = (packet->flags & CUVID_PKT_ENDOFSTREAM) != 0;
  // Apart from end of stream, a packet with no payload or a zero size is refused.
  if (!endOfStream && (packet->payload_size == 0 || !packet->payload))
    return Error(kCudaErrorInvalidValue);
  // Any packet after an end-of-stream packet is a breach, another end-of-stream packet included.
  if (p->ended) {
    nvemu::Violation("cuvidParseVideoData after the stream's end-of-stream packet");
    return Error(kCudaErrorInvalidValue);
  }
  p->ended = endOfStream;
  // Saved and restored, so a parse nested inside a callback on this thread leaves the outer parser
  // current afterwards.
  Parser* outer = parsing;
  parsing = p;
  CUresult result = CUDA_SUCCESS;
  // The client's timestamp reaches the splitter only when CUVID_PKT_TIMESTAMP is set.
  const int64_t pts = packet->flags & CUVID_PKT_TIMESTAMP ? packet->timestamp : AV_NOPTS_VALUE;
  const uint8_t* data = packet->payload;
  int left = static_cast<int>(packet->payload_size);
  // Feeds the payload until it is used up or a callback fails; each complete picture is handled
  // with the timestamp the splitter attached to it.
  while (left > 0 && result == CUDA_SUCCESS) {
    uint8_t* picture = nullptr;
    int size = 0;
    const int used = av_parser_parse2(p->splitter, p->context, &picture, &size, data, left, pts,
                                      AV_NOPTS_VALUE, 0);
    // A splitter error drops the rest of the packet without failing the call.
    if (used < 0) break;
    data += used;
    left -= used;
    if (size > 0) result = HandlePicture(*p, picture, size, p->splitter->pts);
  }
  if ((packet->flags & CUVID_PKT_ENDOFSTREAM) && result == CUDA_SUCCESS) {
    uint8_t* picture = nullptr;
    int size = 0;
    // Null input makes the splitter hand over the picture it still buffers.
    av_parser_parse2(p->splitter, p->context, &picture, &size, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (size > 0) result = HandlePicture(*p, picture, size, p->splitter->pts);
    // Every picture still in the decoder comes out for display.
    if (result == CUDA_SUCCESS && p->decoder && LiveDecoder(p->decoder)) {
      {
        std::lock_guard guard(p->decoder->mutex);
        // End of stream is sent to libavcodec, every frame it held is collected, and the flush
        // then lets the decoder start a new stream.
        avcodec_send_packet(p->decoder->codec, nullptr);
        p->decoder->Drain(p->displays);
        avcodec_flush_buffers(p->decoder->codec);
      }
      result = SendDisplays(*p);
    }
    // A null display info tells the client the stream ended, sent only when it asked with
    // CUVID_PKT_NOTIFY_EOS.
    if (result == CUDA_SUCCESS && (packet->flags & CUVID_PKT_NOTIFY_EOS))
      p->params.pfnDisplayPicture(p->params.pUserData, nullptr);
  }
  parsing = outer;
  return result;
}

CUresult cuvidCreateDecoder(CUvideodecoder* handle, CUVIDDECODECREATEINFO* info) {
  if (!handle || !info) return Error(kCudaErrorInvalidValue);
  // A context lock supplies the context; without one, the thread's current context is used.
  Lock* lock = reinterpret_cast<Lock*>(info->vidLock);
  if (lock && !IsLock(lock)) {
    nvemu::Violation("cuvidCreateDecoder with a context lock that is not live");
    return Error(kCudaErrorInvalidValue);
  }
  const CUcontext context = lock ? lock->context : nvemu::CurrentContext();
  if (!context || !nvemu::IsLiveContext(context)) {
    nvemu::Violation("cuvidCreateDecoder with neither a current context nor a context lock");
    return Error(kCudaErrorInvalidContext);
  }
  if (nvemu::DeviceLost()) return Error(kCudaErrorLaunchFailed);
  const nvemu::Config config = nvemu::CurrentConfig();
  if (config.decoderRefused) return Error(kCudaErrorNotSupported);
  // Only 8-bit 4:2:0 H.264 into NV12 is accepted; anything else is not supported rather than a
  // breach.
  if (info->CodecType != cudaVideoCodec_H264 || info->ChromaFormat != cudaVideoChromaFormat_420 ||
      info->bitDepthMinus8 != 0 || info->OutputFormat != cudaVideoSurfaceFormat_NV12)
    return Error(kCudaErrorNotSupported);
  // As a GeForce answers cuvidGetDecoderCaps for H.264.
  if (info->ulWidth < 48 || info->ulHeight < 16 || info->ulWidth > 4096 || info->ulHeight > 4096)
    return Error(kCudaErrorNotSupported);
  // Requires 1 to 32 decode surfaces, at least one output surface, nonzero even target sizes and a
  // nonempty display area inside the coded size.
  if (info->ulNumDecodeSurfaces == 0 || info->ulNumDecodeSurfaces > 32 ||
      info->ulNumOutputSurfaces == 0 || info->ulTargetWidth == 0 || info->ulTargetHeight == 0 ||
      info->ulTargetWidth % 2 || info->ulTargetHeight % 2 ||
      info->display_area.right <= info->display_area.left ||
      info->display_area.bottom <= info->display_area.top ||
      info->display_area.right > static_cast<short>(info->ulWidth) ||
      info->display_area.bottom > static_cast<short>(info->ulHeight))
    return Error(kCudaErrorInvalidValue);
  auto decoder = std::make_unique<Decoder>();
  decoder->info = *info;
  CUVIDDECODECREATEINFO& c = decoder->info;
  // A target_rect whose right and bottom are both 0 means the whole target surface.
  if (c.target_rect.right == 0 && c.target_rect.bottom == 0) {
    c.target_rect.right = static_cast<short>(c.ulTargetWidth);
    c.target_rect.bottom = static_cast<short>(c.ulTargetHeight);
  }
  if (c.target_rect.left < 0 || c.target_rect.top < 0 ||
      c.target_rect.right > static_cast<short>(c.ulTargetWidth) ||
      c.target_rect.bottom > static_cast<short>(c.ulTargetHeight) ||
      c.target_rect.right <= c.target_rect.left || c.target_rect.bottom <= c.target_rect.top)
    return Error(kCudaErrorInvalidValue);
  decoder->context = context;
  decoder->lock = lock;
  // Rounds the target width up to kPitchAlignment: 1280 becomes 1536, and 512 stays 512.
  decoder->pitch = static_cast<unsigned>((c.ulTargetWidth + kPitchAlignment - 1) / kPitchAlignment *
                                         kPitchAlignment);
  decoder->surfaces.resize(c.ulNumDecodeSurfaces);
  // Every surface is zero-filled at its full NV12 size.
  for (auto& surface : decoder->surfaces) surface.nv12.assign(decoder->SurfaceBytes(), 0);
  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  decoder->codec = avcodec_alloc_context3(h264);
  decoder->packet = av_packet_alloc();
  decoder->frame = av_frame_alloc();
  if (!decoder->codec || !decoder->packet || !decoder->frame) return Error(kCudaErrorOutOfMemory);
  // One thread, so frames come out without the extra delay frame threading would add.
  decoder->codec->thread_count = 1;
  if (avcodec_open2(decoder->codec, h264, nullptr) < 0) return Error(kCudaErrorNotSupported);
  {
    std::lock_guard guard(registryMutex);
    decoders.insert(decoder.get());
  }
  nvemu::Live("decoders", 1);
  *handle = decoder.release();
  return CUDA_SUCCESS;
}

CUresult cuvidDestroyDecoder(CUvideodecoder handle) {
  auto* decoder = static_cast<Decoder*>(handle);
  {
    std::lock_guard guard(registryMutex);
    if (!decoders.erase(decoder)) {
      nvemu::Violation("cuvidDestroyDecoder of a decoder that is not live");
      return Error(kCudaErrorInvalidValue);
    }
    // Parsers that decoded with this decoder forget it, so their end-of-stream flush does not
    // reach the deleted decoder.
    for (Parser* p : parsers)
      if (p->decoder == decoder) p->decoder = nullptr;
  }
  // Frames still mapped are a breach; they leave the cuMemcpyDtoH table and the live count here,
  // and their memory goes with the decoder.
  if (!decoder->mappedFrames.empty()) {
    nvemu::Violation("cuvidDestroyDecoder with " + std::to_string(decoder->mappedFrames.size()) +
                     " frames still mapped");
    for (auto& [address, mapped] : decoder->mappedFrames) {
      nvemu::RemoveDeviceMemory(mapped.memory.get());
      nvemu::Live("mappedFrames", -1);
    }
  }
  nvemu::Live("decoders", -1);
  delete decoder;
  return CUDA_SUCCESS;
}

// Whether a call may use the decoder from this thread: with its context current, or through
// the context lock it was created with.
static bool HasContext(const Decoder& decoder) {
  // True when the decoder's context is current on this thread, or whenever the decoder was created
  // with a lock.
  return nvemu::CurrentContext() == decoder.context || decoder.lock;
}

CUresult cuvidDecodePicture(CUvideodecoder handle, CUVIDPICPARAMS* picture) {
  Decoder* decoder = LiveDecoder(handle);
  if (!decoder) {
    nvemu::Violation("cuvidDecodePicture on a decoder that is not live");
    return Error(kCudaErrorInvalidValue);
  }
  if (!picture || !picture->pBitstreamData || picture->nBitstreamDataLen == 0)
    return Error(kCudaErrorInvalidValue);
  if (!HasContext(*decoder)) {
    nvemu::Violation("cuvidDecodePicture without the decoder's context or lock");
    return Error(kCudaErrorInvalidContext);
  }
  // The context lock, if there is one, is held for the whole decode, and the decoder's own mutex
  // in every case.
  std::unique_lock<std::recursive_mutex> locked;
  if (decoder->lock) locked = std::unique_lock(decoder->lock->mutex);
  std::lock_guard guard(decoder->mutex);
  if (nvemu::DeviceLost()) return Error(kCudaErrorLaunchFailed);
  const nvemu::Config config = nvemu::CurrentConfig();
  // decodeCalls counts every call that reaches here, the losing one included: with decode-lost:2
  // the third call loses the device, once per configuration.
  if (decoder->decodeCalls++ == config.decodeLostAt && nvemu::FireOnce("decode-lost")) {
    nvemu::LoseDevice();
    return Error(kCudaErrorLaunchFailed);
  }
  const int index = picture->CurrPicIdx;
  // The index must name a surface, and the picture's size must match the decoder's coded size
  // exactly.
  if (index < 0 || static_cast<size_t>(index) >= decoder->surfaces.size() ||
      static_cast<unsigned>(picture->PicWidthInMbs) * 16 != decoder->info.ulWidth ||
      static_cast<unsigned>(picture->FrameHeightInMbs) * 16 != decoder->info.ulHeight)
    return Error(kCudaErrorInvalidValue);
  Decoder::Surface& surface = decoder->surfaces[static_cast<size_t>(index)];
  if (surface.mapped > 0) {
    nvemu::Violation("cuvidDecodePicture into surface " + std::to_string(index) +
                     " while it is mapped");
    return Error(kCudaErrorInvalidValue);
  }
  // Recorded but not refused: the decode goes on and overwrites the surface.
  if (surface.displayed) {
    nvemu::Violation("cuvidDecodePicture into surface " + std::to_string(index) +
                     ", displayed but never mapped since: its picture is lost");
  }
  // A decode outside a parser's callback has nowhere to queue its displays, so it is refused.
  Parser* p = parsing;
  if (!p) {
    nvemu::Violation("cuvidDecodePicture outside the parser's decode callback");
    return Error(kCudaErrorInvalidValue);
  }
  // Links the parser to this decoder, so its end-of-stream flush knows which decoder to drain.
  p->decoder = decoder;
  const int64_t serial = decoder->nextSerial++;
  decoder->decoding[serial] = PictureInfo{index, p->current.timestamp};
  surface.pending = true;
  surface.ready = false;
  surface.displayed = false;
  if (av_new_packet(decoder->packet, static_cast<int>(picture->nBitstreamDataLen)) < 0)
    return Error(kCudaErrorOutOfMemory);
  std::memcpy(decoder->packet->data, picture->pBitstreamData, picture->nBitstreamDataLen);
  // The serial travels as pts and dts, so Output can find this picture's surface and client
  // timestamp whenever libavcodec returns its frame.
  decoder->packet->pts = serial;
  decoder->packet->dts = serial;
  // Counted before the send, so a picture libavcodec rejects still counts.
  nvemu::Count("cuvidDecodePicture");
  const int sent = avcodec_send_packet(decoder->codec, decoder->packet);
  av_packet_unref(decoder->packet);
  // Frames this send finished, possibly of earlier pictures, are queued on the parser for display.
  decoder->Drain(p->displays);
  // A damaged picture is concealed, as the hardware does; its surface keeps what it held.
  if (sent < 0) {
    decoder->decoding.erase(serial);
    surface.pending = false;
  }
  return CUDA_SUCCESS;
}

CUresult cuvidMapVideoFrame64(CUvideodecoder handle, int index, unsigned long long* devicePointer,
                              unsigned int* pitch, CUVIDPROCPARAMS* processing) {
  Decoder* decoder = LiveDecoder(handle);
  if (!decoder) {
    nvemu::Violation("cuvidMapVideoFrame64 on a decoder that is not live");
    return Error(kCudaErrorInvalidValue);
  }
  if (!devicePointer || !pitch || !processing) return Error(kCudaErrorInvalidValue);
  if (!HasContext(*decoder)) {
    nvemu::Violation("cuvidMapVideoFrame64 without the decoder's context or lock");
    return Error(kCudaErrorInvalidContext);
  }
  std::lock_guard guard(decoder->mutex);
  if (nvemu::DeviceLost()) return Error(kCudaErrorLaunchFailed);
  if (index < 0 || static_cast<size_t>(index) >= decoder->surfaces.size())
    return Error(kCudaErrorInvalidValue);
  Decoder::Surface& surface = decoder->surfaces[static_cast<size_t>(index)];
  if (!surface.ready) {
    nvemu::Violation("cuvidMapVideoFrame64 of surface " + std::to_string(index) +
                     ", which holds no decoded picture");
    return Error(kCudaErrorInvalidValue);
  }
  // At most ulNumOutputSurfaces frames of this decoder may be mapped at once.
  if (decoder->mappedFrames.size() >= decoder->info.ulNumOutputSurfaces) {
    nvemu::Violation("cuvidMapVideoFrame64 with all " +
                     std::to_string(decoder->info.ulNumOutputSurfaces) +
                     " output surfaces already mapped");
    return Error(kCudaErrorInvalidValue);
  }
  const nvemu::Config config = nvemu::CurrentConfig();
  // Like decode-lost: with map-fails:1 the second map call on a decoder fails, once per
  // configuration.
  if (decoder->mapCalls++ == config.mapFailsAt && nvemu::FireOnce("map-fails"))
    return Error(kCudaErrorMapFailed);
  const size_t bytes = decoder->SurfaceBytes();
  // The client gets a copy of the surface in fresh memory, registered with the CUDA emulator so
  // cuMemcpyDtoH reads it only within its bounds.
  std::unique_ptr<uint8_t[]> frame(new uint8_t[bytes]);
  std::memcpy(frame.get(), surface.nv12.data(), bytes);
  const auto address = reinterpret_cast<unsigned long long>(frame.get());
  nvemu::AddDeviceMemory(frame.get(), bytes);
  decoder->mappedFrames[address] = Decoder::Mapped{std::move(frame), index};
  ++surface.mapped;
  // Mapping counts as reading the displayed picture, so the surface may be decoded into again
  // without a breach.
  surface.displayed = false;
  nvemu::Live("mappedFrames", 1);
  *devicePointer = address;
  *pitch = decoder->pitch;
  return CUDA_SUCCESS;
}

CUresult cuvidUnmapVideoFrame64(CUvideodecoder handle, unsigned long long devicePointer) {
  Decoder* decoder = LiveDecoder(handle);
  if (!decoder) {
    nvemu::Violation("cuvidUnmapVideoFrame64 on a decoder that is not live");
    return Error(kCudaErrorInvalidValue);
  }
  std::lock_guard guard(decoder->mutex);
  auto it = decoder->mappedFrames.find(devicePointer);
  if (it == decoder->mappedFrames.end()) {
    nvemu::Violation("cuvidUnmapVideoFrame64 of a pointer that is not mapped");
    return Error(kCudaErrorInvalidValue);
  }
  // Unregistered before the erase frees the copy, so cuMemcpyDtoH can no longer reach it.
  nvemu::RemoveDeviceMemory(it->second.memory.get());
  --decoder->surfaces[static_cast<size_t>(it->second.surface)].mapped;
  decoder->mappedFrames.erase(it);
  nvemu::Live("mappedFrames", -1);
  return CUDA_SUCCESS;
}

}  // extern "C"

#ifndef NVEMU_WITHOUT_VIDEO_SOURCE
namespace {

// The driver's demultiplexer: reads the file's video with libavformat on a thread of its own and
// hands Annex B packets to the client's callback, an end-of-stream packet last.
struct Source {
  CUVIDSOURCEPARAMS params{};
  AVFormatContext* format = nullptr;
  AVBSFContext* filter = nullptr;
  int video = -1;
  std::thread thread;
  // Atomic because cuvidGetVideoSourceState reads it from other threads; stopping is set from
  // other threads to end Run.
  std::atomic<int> state{cudaVideoState_Stopped};
  std::atomic<bool> stopping{false};
  // Set on the first start and never cleared, so a source runs at most once.
  bool started = false;

  // Stops and joins the reading thread before freeing the demuxer and filter it reads from.
  ~Source() {
    stopping = true;
    if (thread.joinable()) thread.join();
    av_bsf_free(&filter);
    avformat_close_input(&format);
  }

  // Reads video packets through the filter to the handler until the file and filter are drained or
  // a stop is asked for.
  void Run() {
    AVPacket* packet = av_packet_alloc();
    // Timestamps are rescaled to ulClockRate ticks per second, 10000000 when it is 0: with a
    // 1/90000 stream base, pts 90000 becomes 10000000.
    const AVRational clock{1, static_cast<int>(params.ulClockRate ? params.ulClockRate : 10000000)};
    const AVRational base = format->streams[video]->time_base;
    bool ended = false;
    while (!stopping && packet) {
      if (!ended) {
        const int read = av_read_frame(format, packet);
        // At end of file the filter is flushed so its last packets come out; packets of other
        // streams or rejected by the filter are dropped.
        if (read < 0) {
          av_bsf_send_packet(filter, nullptr);
          ended = true;
        } else if (packet->stream_index != video || av_bsf_send_packet(filter, packet) < 0) {
          av_packet_unref(packet);
          continue;
        }
      }
      bool drained = true;
      // Each packet the filter produces goes to the client; a handler answering 0 stops reading.
      while (!stopping && av_bsf_receive_packet(filter, packet) == 0) {
        drained = false;
        CUVIDSOURCEDATAPACKET data{};
        data.payload = packet->data;
        data.payload_size = static_cast<tcu_ulong>(packet->size);
        if (packet->pts != AV_NOPTS_VALUE) {
          data.flags = CUVID_PKT_TIMESTAMP;
          data.timestamp = av_rescale_q(packet->pts, base, clock);
        }
        const int taken = params.pfnVideoDataHandler(params.pUserData, &data);
        av_packet_unref(packet);
        if (!taken) stopping = true;
      }
      // Leaves only once the file is finished and the filter has nothing more to give.
      if (ended && drained) break;
    }
    // A stop, whether asked for or caused by the handler, skips the end-of-stream packet.
    if (!stopping) {
      CUVIDSOURCEDATAPACKET end{};
      end.flags = CUVID_PKT_ENDOFSTREAM;
      params.pfnVideoDataHandler(params.pUserData, &end);
    }
    av_packet_free(&packet);
    // Stopped again at the end, so a client polling the state sees the source finish.
    state = cudaVideoState_Stopped;
  }
};

std::set<Source*> sources;

Source* LiveSource(CUvideosource handle) {
  std::lock_guard guard(registryMutex);
  auto* source = static_cast<Source*>(handle);
  return sources.count(source) ? source : nullptr;
}

}  // namespace

extern "C" {

tcuvidCreateVideoSource cuvidCreateVideoSource;
tcuvidSetVideoSourceState cuvidSetVideoSourceState;
tcuvidGetVideoSourceState cuvidGetVideoSourceState;
tcuvidGetSourceVideoFormat cuvidGetSourceVideoFormat;
tcuvidDestroyVideoSource cuvidDestroyVideoSource;

CUresult cuvidCreateVideoSource(CUvideosource* handle, const char* path,
                                CUVIDSOURCEPARAMS* params) {
  if (!handle || !path || !params || !params->pfnVideoDataHandler)
    return Error(kCudaErrorInvalidValue);
  auto source = std::make_unique<Source>();
  source->params = *params;
  // Every early return frees the half-built source through its destructor.
  if (avformat_open_input(&source->format, path, nullptr, nullptr) < 0)
    return Error(kCudaErrorFileNotFound);
  if (avformat_find_stream_info(source->format, nullptr) < 0) return Error(kCudaErrorInvalidSource);
  source->video = av_find_best_stream(source->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (source->video < 0) return Error(kCudaErrorInvalidSource);
  const AVCodecParameters* par = source->format->streams[source->video]->codecpar;
  if (par->codec_id != AV_CODEC_ID_H264) return Error(kCudaErrorNotSupported);
  // The filter turns length-prefixed H.264 as stored in MP4 into Annex B start codes, which the
  // parser splits on.
  if (av_bsf_alloc(av_bsf_get_by_name("h264_mp4toannexb"), &source->filter) < 0)
    return Error(kCudaErrorOutOfMemory);
  avcodec_parameters_copy(source->filter->par_in, par);
  source->filter->time_base_in = source->format->streams[source->video]->time_base;
  if (av_bsf_init(source->filter) < 0) return Error(kCudaErrorInvalidSource);
  // Other streams are discarded so the demuxer skips their packets where it can.
  for (unsigned i = 0; i < source->format->nb_streams; ++i)
    if (static_cast<int>(i) != source->video) source->format->streams[i]->discard = AVDISCARD_ALL;
  {
    std::lock_guard guard(registryMutex);
    sources.insert(source.get());
  }
  nvemu::Live("sources", 1);
  *handle = source.release();
  return CUDA_SUCCESS;
}

CUresult cuvidGetSourceVideoFormat(CUvideosource handle, CUVIDEOFORMAT* format,
                                   unsigned int flags) {
  Source* source = LiveSource(handle);
  if (!source) {
    nvemu::Violation("cuvidGetSourceVideoFormat on a source that is not live");
    return Error(kCudaErrorInvalidValue);
  }
  if (!format || flags != 0) return Error(kCudaErrorInvalidValue);
  const AVStream* stream = source->format->streams[source->video];
  const AVCodecParameters* par = stream->codecpar;
  *format = {};
  format->codec = cudaVideoCodec_H264;
  // The average frame rate if known, else the stream's base rate; a numerator that is not positive
  // gives 0/0.
  const AVRational rate =
      stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  format->frame_rate.numerator = static_cast<unsigned>(std::max(rate.num, 0));
  format->frame_rate.denominator = static_cast<unsigned>(rate.num > 0 ? rate.den : 0);
  const bool progressive =
      par->field_order == AV_FIELD_PROGRESSIVE || par->field_order == AV_FIELD_UNKNOWN;
  format->progressive_sequence = progressive;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
  const int depth = desc ? desc->comp[0].depth : 8;
  format->bit_depth_luma_minus8 = static_cast<unsigned char>(depth - 8);
  format->bit_depth_chroma_minus8 = format->bit_depth_luma_minus8;
  format->chroma_format = cudaVideoChromaFormat_420;
  if (desc && desc->nb_components == 1) {
    format->chroma_format = cudaVideoChromaFormat_Monochrome;
  } else if (desc && desc->log2_chroma_h == 0) {
    format->chroma_format =
        desc->log2_chroma_w ? cudaVideoChromaFormat_422 : cudaVideoChromaFormat_444;
  }
  // Coded sizes round up to whole macroblocks, and in height to pairs of them when interlaced:
  // 1920x1080 gives 1920x1088 either way.
  const int rows = progressive ? 16 : 32;
  format->coded_width = static_cast<unsigned>((par->width + 15) / 16 * 16);
  format->coded_height = static_cast<unsigned>((par->height + rows - 1) / rows * rows);
  format->display_area.right = par->width;
  format->display_area.bottom = par->height;
  format->bitrate = static_cast<unsigned>(std::max<int64_t>(par->bit_rate, 0));
  format->display_aspect_ratio.x = par->width;
  format->display_aspect_ratio.y = par->height;
  return CUDA_SUCCESS;
}

CUresult cuvidSetVideoSourceState(CUvideosource handle, cudaVideoState state) {
  Source* source = LiveSource(handle);
  if (!source) {
    nvemu::Violation("cuvidSetVideoSourceState on a source that is not live");
    return Error(kCudaErrorInvalidValue);
  }
  if (state == cudaVideoState_Started) {
    // Starting again does nothing, even after the source has stopped, so a source reads its file
    // once.
    if (source->started) return CUDA_SUCCESS;
    source->started = true;
    source->state = cudaVideoState_Started;
    source->thread = std::thread([source] { source->Run(); });
    return CUDA_SUCCESS;
  }
  if (state == cudaVideoState_Stopped) {
    // Stopping only asks; the thread ends at its next check and sets the state itself, so the
    // state can still read started for a while.
    source->stopping = true;
    return CUDA_SUCCESS;
  }
  return Error(kCudaErrorInvalidValue);
}

cudaVideoState cuvidGetVideoSourceState(CUvideosource handle) {
  Source* source = LiveSource(handle);
  if (!source) return cudaVideoState_Error;
  // An unknown handle answers the error state without recording a breach.
  return static_cast<cudaVideoState>(source->state.load());
}

CUresult cuvidDestroyVideoSource(CUvideosource handle) {
  auto* source = static_cast<Source*>(handle);
  {
    std::lock_guard guard(registryMutex);
    if (!sources.erase(source)) {
      nvemu::Violation("cuvidDestroyVideoSource of a source that is not live");
      return Error(kCudaErrorInvalidValue);
    }
  }
  // Deleting joins the reading thread, so this waits for any callback in progress to return.
  delete source;
  nvemu::Live("sources", -1);
  return CUDA_SUCCESS;
}

}  // extern "C"
#endif
