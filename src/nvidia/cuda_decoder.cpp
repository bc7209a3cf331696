#include "nvidia/cuda_decoder.h"

#include <memory>
#include <new>

#include "mp4/access_unit.h"
#include "nvidia/nvidia_status.h"

namespace quarvix {
namespace {

// One decode surface per entry of the display ring.
constexpr unsigned kDecodeSurfaces = FrameQueue::kCapacity;
// Pictures mapped at once: the copy loop maps one at a time.
constexpr unsigned kOutputSurfaces = 2;
// The parser may hold one picture back before display, so decoding runs ahead of the copy.
constexpr unsigned kDisplayDelay = 1;
// The packets carry no times (the pictures take theirs from the track's tables); the parser
// still wants a clock.
constexpr unsigned kParserClockRate = 10000000;

}  // namespace

CudaDecoder::CudaDecoder(const NvdecFunctions& nvdec, Log log)
    : nvdec_(nvdec), log_(std::move(log)) {}

CudaDecoder::~CudaDecoder() {
  if (parser_) nvdec_.cuvidDestroyVideoParser(parser_);
  if (decoder_) nvdec_.cuvidDestroyDecoder(decoder_);
}

std::string CudaDecoder::Initialise(AccessUnitSource units, CUvideoctxlock lock,
                                    DecodedPictureQueue* queue, unsigned targetWidth,
                                    unsigned targetHeight) {
  if (!lock || !queue || !units) return "no context lock, frame queue or access units";
  units_ = std::move(units);
  lock_ = lock;
  queue_ = queue;
  targetWidth_ = targetWidth;
  targetHeight_ = targetHeight;

  CUVIDPARSERPARAMS params{};
  params.CodecType = cudaVideoCodec_H264;
  params.ulMaxNumDecodeSurfaces = kDecodeSurfaces;
  params.ulClockRate = kParserClockRate;
  params.ulMaxDisplayDelay = kDisplayDelay;
  params.pUserData = this;
  params.pfnSequenceCallback = HandleVideoSequence;
  params.pfnDecodePicture = HandlePictureDecode;
  params.pfnDisplayPicture = HandlePictureDisplay;
  if (const CUresult r = nvdec_.cuvidCreateVideoParser(&parser_, &params); r != CUDA_SUCCESS) {
    parser_ = nullptr;
    return CudaCallFailed(log_, "cuvidCreateVideoParser", r);
  }
  return {};
}

void CudaDecoder::Start() {
  const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kAccessUnitBytes]);
  if (!buffer) Fail("no memory for an access unit");
  while (!failed_ && !stopped_ && !queue_->IsEndOfDecode()) {
    int32_t length = 0;
    units_(buffer.get(), length);
    if (length <= 0) break;
    CUVIDSOURCEDATAPACKET packet{};
    packet.payload = buffer.get();
    packet.payload_size = static_cast<unsigned long>(length);
    const CUresult r = nvdec_.cuvidParseVideoData(parser_, &packet);
    // A unit the parser rejects is left out, unless a callback failed: then the run is over.
    if (r != CUDA_SUCCESS && !failed_ && !queue_->IsEndOfDecode()) {
      const std::string words = CudaCallFailed(log_, "cuvidParseVideoData", r);
      log_.Warning("nvidia",
                   "nvidia: NVDEC left out a part of the video it could not read: " + words);
    }
  }
  // The end of the stream brings out the pictures the parser still holds for display.
  if (!failed_ && !stopped_ && !queue_->IsEndOfDecode()) {
    CUVIDSOURCEDATAPACKET end{};
    end.flags = CUVID_PKT_ENDOFSTREAM;
    nvdec_.cuvidParseVideoData(parser_, &end);
  }
  queue_->EndDecode();
}

void CudaDecoder::Stop() {
  stopped_ = true;
  // Wakes callbacks that wait for a surface or for room in the ring.
  if (queue_) queue_->EndDecode();
}

std::string CudaDecoder::Failure() const {
  std::lock_guard lock(failureMutex_);
  return failure_;
}

void CudaDecoder::Fail(const std::string& reason) {
  {
    std::lock_guard lock(failureMutex_);
    if (failure_.empty()) failure_ = reason;
  }
  failed_ = true;
  queue_->EndDecode();
}

int CUDAAPI CudaDecoder::HandleVideoSequence(void* user, CUVIDEOFORMAT* format) {
  return static_cast<CudaDecoder*>(user)->OnSequence(*format);
}

int CudaDecoder::OnSequence(const CUVIDEOFORMAT& format) {
  if (decoder_) {
    const CUVIDDECODECREATEINFO& c = createInfo_;
    if (format.codec == c.CodecType && format.coded_width == c.ulWidth &&
        format.coded_height == c.ulHeight && format.chroma_format == c.ChromaFormat &&
        format.bit_depth_luma_minus8 == c.bitDepthMinus8) {
      return 1;
    }
    Fail("the picture size or format changes within the stream");
    return 0;
  }
  if (format.codec != cudaVideoCodec_H264 || format.chroma_format != cudaVideoChromaFormat_420 ||
      format.bit_depth_luma_minus8 != 0) {
    Fail("the stream's sequence header asks for a format NVDEC here does not decode");
    return 0;
  }
  if (format.min_num_decode_surfaces > kDecodeSurfaces) {
    Fail("the stream needs more decode surfaces than the display ring holds");
    return 0;
  }
  CUVIDDECODECREATEINFO& c = createInfo_;
  c = {};
  c.ulWidth = format.coded_width;
  c.ulHeight = format.coded_height;
  c.ulNumDecodeSurfaces = kDecodeSurfaces;
  c.CodecType = format.codec;
  c.ChromaFormat = format.chroma_format;
  c.ulCreationFlags = cudaVideoCreate_PreferCUVID;
  c.bitDepthMinus8 = format.bit_depth_luma_minus8;
  c.ulMaxWidth = format.coded_width;
  c.ulMaxHeight = format.coded_height;
  c.display_area.left = static_cast<short>(format.display_area.left);
  c.display_area.top = static_cast<short>(format.display_area.top);
  c.display_area.right = static_cast<short>(format.display_area.right);
  c.display_area.bottom = static_cast<short>(format.display_area.bottom);
  c.OutputFormat = cudaVideoSurfaceFormat_NV12;
  c.DeinterlaceMode = cudaVideoDeinterlaceMode_Weave;
  const bool scaled = targetWidth_ >= 1 && targetHeight_ >= 1;
  c.ulTargetWidth =
      scaled ? targetWidth_
             : static_cast<unsigned>(format.display_area.right - format.display_area.left);
  c.ulTargetHeight =
      scaled ? targetHeight_
             : static_cast<unsigned>(format.display_area.bottom - format.display_area.top);
  c.ulNumOutputSurfaces = kOutputSurfaces;
  c.vidLock = lock_;
  c.target_rect.right = static_cast<short>(c.ulTargetWidth);
  c.target_rect.bottom = static_cast<short>(c.ulTargetHeight);
  if (const CUresult r = nvdec_.cuvidCreateDecoder(&decoder_, &c); r != CUDA_SUCCESS) {
    decoder_ = nullptr;
    Fail(CudaCallFailed(log_, "cuvidCreateDecoder", r));
    return 0;
  }
  return 1;
}

int CUDAAPI CudaDecoder::HandlePictureDecode(void* user, CUVIDPICPARAMS* picture) {
  auto* self = static_cast<CudaDecoder*>(user);
  if (!self->decoder_) return 0;
  // The surface may still be waiting for the copy loop; decoding into it would overwrite it.
  if (!self->queue_->WaitUntilFree(picture->CurrPicIdx)) {
    if (!self->queue_->IsEndOfDecode())
      self->Fail("the parser chose decode surface " + std::to_string(picture->CurrPicIdx) +
                 ", which does not exist");
    return 0;
  }
  if (const CUresult r = self->nvdec_.cuvidDecodePicture(self->decoder_, picture);
      r != CUDA_SUCCESS) {
    self->Fail(CudaCallFailed(self->log_, "cuvidDecodePicture", r));
    return 0;
  }
  return 1;
}

int CUDAAPI CudaDecoder::HandlePictureDisplay(void* user, CUVIDPARSERDISPINFO* display) {
  auto* self = static_cast<CudaDecoder*>(user);
  // A null record only marks the end of the stream.
  if (!display) return 1;
  if (!self->queue_->Enqueue(*display)) {
    if (!self->queue_->IsEndOfDecode())
      self->Fail("the parser displayed surface " + std::to_string(display->picture_index) +
                 ", which does not exist");
    return 0;
  }
  return 1;
}

}  // namespace quarvix
