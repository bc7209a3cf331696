#include "nvidia/cuda_decoder.h"

#include "nvidia/nvidia_status.h"

namespace quarvix {
namespace {

// One decode surface per entry of the display ring.
constexpr unsigned kDecodeSurfaces = FrameQueue::kCapacity;
// Pictures mapped at once: the copy loop maps one at a time.
constexpr unsigned kOutputSurfaces = 2;
// The parser may hold one picture back before display, so decoding runs ahead of the copy.
constexpr unsigned kDisplayDelay = 1;

}  // namespace

CudaDecoder::CudaDecoder(const NvdecFunctions& nvdec, DecoderLog log)
    : nvdec_(nvdec), log_(std::move(log)) {}

CudaDecoder::~CudaDecoder() {
  // The source first, so that no callback runs while the parser and decoder go.
  source_.reset();
  if (parser_) nvdec_.cuvidDestroyVideoParser(parser_);
  if (decoder_) nvdec_.cuvidDestroyDecoder(decoder_);
}

std::string CudaDecoder::Initialise(const VideoInput& input, CUvideoctxlock lock,
                                    DecodedPictureQueue* queue, unsigned targetWidth,
                                    unsigned targetHeight) {
  if (!lock || !queue) return "no context lock or frame queue";
  lock_ = lock;
  queue_ = queue;
  targetWidth_ = targetWidth;
  targetHeight_ = targetHeight;
  usesDriverSource_ = nvdec_.HasVideoSource() && input.onlyVideoTrack;
  if (usesDriverSource_) {
    source_ = MakeDriverVideoSource(nvdec_);
  } else {
    if (log_) {
      log_(nvdec_.HasVideoSource()
               ? "nvidia: the file has more than one video track; the chosen one is read with "
                 "libavformat"
               : "nvidia: this NVDEC driver has no video source (cuvidCreateVideoSource); the "
                 "file is read with libavformat");
    }
    source_ = MakeDemuxedVideoSource();
  }
  if (std::string failure = source_->Open(input, HandleVideoData, this); !failure.empty())
    return failure;
  if (std::string failure = source_->Format(sourceFormat_); !failure.empty()) return failure;
  if (sourceFormat_.codec != cudaVideoCodec_H264) return "the video is not H.264";
  if (sourceFormat_.chroma_format != cudaVideoChromaFormat_420)
    return "NVDEC here decodes 4:2:0 pictures only";
  if (sourceFormat_.bit_depth_luma_minus8 != 0 || sourceFormat_.bit_depth_chroma_minus8 != 0)
    return "NVDEC here decodes 8-bit pictures only";

  CUVIDPARSERPARAMS params{};
  params.CodecType = cudaVideoCodec_H264;
  params.ulMaxNumDecodeSurfaces = kDecodeSurfaces;
  params.ulClockRate = kSourceClockRate;
  params.ulMaxDisplayDelay = kDisplayDelay;
  params.pUserData = this;
  params.pfnSequenceCallback = HandleVideoSequence;
  params.pfnDecodePicture = HandlePictureDecode;
  params.pfnDisplayPicture = HandlePictureDisplay;
  if (const CUresult r = nvdec_.cuvidCreateVideoParser(&parser_, &params); r != CUDA_SUCCESS) {
    parser_ = nullptr;
    return "cuvidCreateVideoParser failed with " + CudaErrorText(r);
  }
  return {};
}

void CudaDecoder::Start() {
  const std::string failure = source_->Run();
  if (!failure.empty()) Fail(failure);
  finished_ = true;
  queue_->EndDecode();
}

void CudaDecoder::Stop() {
  if (source_) source_->Stop();
  // Wakes callbacks that wait for a surface or for room in the ring.
  if (queue_) queue_->EndDecode();
}

void CudaDecoder::CodecParameters(unsigned& width, unsigned& height, unsigned& rateNumerator,
                                  unsigned& rateDenominator, bool& progressive) const {
  width = static_cast<unsigned>(sourceFormat_.display_area.right - sourceFormat_.display_area.left);
  height =
      static_cast<unsigned>(sourceFormat_.display_area.bottom - sourceFormat_.display_area.top);
  rateNumerator = sourceFormat_.frame_rate.numerator;
  rateDenominator = sourceFormat_.frame_rate.denominator;
  progressive = sourceFormat_.progressive_sequence != 0;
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
  if (source_) source_->Stop();
  queue_->EndDecode();
}

int CUDAAPI CudaDecoder::HandleVideoData(void* user, CUVIDSOURCEDATAPACKET* packet) {
  auto* self = static_cast<CudaDecoder*>(user);
  if (self->failed_ || self->queue_->IsEndOfDecode()) return 0;
  const CUresult r = self->nvdec_.cuvidParseVideoData(self->parser_, packet);
  // A packet the parser rejects is left out, unless a callback failed: then the run is over.
  if (r != CUDA_SUCCESS && self->log_ && !self->failed_ && !self->queue_->IsEndOfDecode())
    self->log_("nvidia: cuvidParseVideoData failed with " + CudaErrorText(r));
  return self->failed_ ? 0 : 1;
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
    Fail("NvTranscoder doesn't deal with dynamic video format changing");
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
    Fail("cuvidCreateDecoder() failed, error code: " + CudaErrorText(r));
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
    self->Fail("cuvidDecodePicture failed with " + CudaErrorText(r));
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
