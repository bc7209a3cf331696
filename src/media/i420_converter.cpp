#include "media/i420_converter.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace quarvix {
namespace {

// The deprecated full-range formats and the format they stand for; swscale wants the range
// given separately.
AVPixelFormat WithoutJ(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      fullRange = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      fullRange = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      fullRange = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return format;
  }
}

void CopyPlane(const uint8_t* src, int srcStride, uint8_t* dst, int width, int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * width, src + static_cast<ptrdiff_t>(y) * srcStride,
                width);
}

// Copies a limited-range 8-bit I420 picture of the target size plane by plane.
void CopyI420(const AVFrame& frame, int width, int height, uint8_t* out) {
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  CopyPlane(frame.data[0], frame.linesize[0], out, width, height);
  out += static_cast<size_t>(width) * height;
  CopyPlane(frame.data[1], frame.linesize[1], out, chromaWidth, chromaHeight);
  out += static_cast<size_t>(chromaWidth) * chromaHeight;
  CopyPlane(frame.data[2], frame.linesize[2], out, chromaWidth, chromaHeight);
}

}  // namespace

bool I420Converter::Convert(const AVFrame& frame, uint8_t* out) {
  if (frame.width <= 0 || frame.height <= 0 || !frame.data[0]) return false;
  if (frame.format == AV_PIX_FMT_YUV420P && frame.color_range != AVCOL_RANGE_JPEG &&
      frame.width == width_ && frame.height == height_) {
    CopyI420(frame, width_, height_, out);
    return true;
  }
  if (!Scale(frame)) return false;
  CopyI420(*scratch_, width_, height_, out);
  return true;
}

bool I420Converter::Scale(const AVFrame& frame) {
  bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat source = WithoutJ(static_cast<AVPixelFormat>(frame.format), fullRange);
  if (!sws_ || frame.width != sourceWidth_ || frame.height != sourceHeight_ ||
      source != sourceFormat_ || fullRange != sourceFullRange_) {
    // The ranges go in before the scaler is set up: set afterwards, a same-size copy of the
    // same format would keep the source's range.
    sws_.reset(sws_alloc_context());
    if (!sws_) return false;
    SwsContext* sws = sws_.get();
    av_opt_set_int(sws, "srcw", frame.width, 0);
    av_opt_set_int(sws, "srch", frame.height, 0);
    av_opt_set_int(sws, "src_format", source, 0);
    av_opt_set_int(sws, "src_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(sws, "dstw", width_, 0);
    av_opt_set_int(sws, "dsth", height_, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "dst_range", 0, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
      sws_.reset();
      return false;
    }
    sourceWidth_ = frame.width;
    sourceHeight_ = frame.height;
    sourceFormat_ = source;
    sourceFullRange_ = fullRange;
  }
  if (!scratch_) {
    // The scaler may write whole SIMD blocks past the last pixel of a row, so it writes into a
    // padded picture of its own, never straight into a pool slot.
    scratch_.reset(av_frame_alloc());
    if (!scratch_) return false;
    scratch_->format = AV_PIX_FMT_YUV420P;
    scratch_->width = width_;
    scratch_->height = height_;
    if (av_frame_get_buffer(scratch_.get(), 0) < 0) {
      scratch_.reset();
      return false;
    }
  }
  return sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, scratch_->data,
                   scratch_->linesize) > 0;
}

}  // namespace quarvix
