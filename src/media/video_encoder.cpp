#include "media/video_encoder.h"

#include <algorithm>

#include "media/media_log.h"
#include "media/media_source.h"
#include "media/x264_rules.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

// The pool's picture as a frame the encoder can take: it points into the picture, and the
// reference it holds frees nothing, since the picture belongs to the pool.
FramePtr WrapPicture(const uint8_t* picture, int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * chromaHeight;
  auto* data = const_cast<uint8_t*>(picture);
  frame->buf[0] = av_buffer_create(
      data, lumaBytes + 2 * chromaBytes, [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->data[0] = data;
  frame->data[1] = data + lumaBytes;
  frame->data[2] = data + lumaBytes + chromaBytes;
  frame->linesize[0] = width;
  frame->linesize[1] = chromaWidth;
  frame->linesize[2] = chromaWidth;
  return frame;
}

}  // namespace

bool VideoEncoder::Open(const OutputFormat& format, int64_t bitrate, std::string* reason) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    if (reason) *reason = "libx264 is not available";
    return false;
  }
  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) return false;
  AVCodecContext* c = encoder_.get();
  c->width = format.width;
  c->height = format.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // Fine ticks carry every picture's own time; the rate control plans its bits by the average
  // rate (libx264 takes the frame rate from `framerate`, its clock from `time_base`).
  c->time_base = format.timeBase;
  c->framerate = format.frameRate;
  c->sample_aspect_ratio = format.pixelAspect;
  // The pool holds limited-range pictures whatever the source's range was.
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = format.primaries;
  c->color_trc = format.transfer;
  c->colorspace = format.colorSpace;
  if (bitrate > 0) c->bit_rate = bitrate;
  ApplyX264Rules(c, format.frameRate);
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  MediaErrorCapture error;
  if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0) {
    if (reason) *reason = error.last().empty() ? ErrorText(rc) : error.last();
    return false;
  }

  packet_.reset(av_packet_alloc());
  return packet_ != nullptr;
}

std::shared_ptr<const AVCodecParameters> VideoEncoder::Parameters() const {
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  if (!parameters) return nullptr;
  std::shared_ptr<const AVCodecParameters> held(parameters, [](const AVCodecParameters* p) {
    auto* owned = const_cast<AVCodecParameters*>(p);
    avcodec_parameters_free(&owned);
  });
  if (avcodec_parameters_from_context(parameters, encoder_.get()) < 0) return nullptr;
  return held;
}

uint32_t VideoEncoder::Encode(const uint8_t* picture, int64_t pts, const PacketSink& sink) {
  FramePtr frame = WrapPicture(picture, encoder_->width, encoder_->height);
  if (!frame) return kEFail;
  frame->pts = pts;
  if (lastPts_ != AV_NOPTS_VALUE) durations_[lastPts_] = pts - lastPts_;
  lastPts_ = pts;
  // libx264 copies the picture while it is sent; no reference to the pool outlives the call.
  if (avcodec_send_frame(encoder_.get(), frame.get()) < 0) return kEFail;
  return Drain(sink);
}

uint32_t VideoEncoder::Flush(const PacketSink& sink, int64_t lastDuration) {
  if (lastPts_ != AV_NOPTS_VALUE) durations_[lastPts_] = std::max<int64_t>(lastDuration, 1);
  if (avcodec_send_frame(encoder_.get(), nullptr) < 0) return kEFail;
  if (const uint32_t failure = Drain(sink)) return failure;
  // Every packet's picture has its length by now; one with a time of its own making would
  // otherwise never go out.
  for (; !held_.empty(); held_.pop_front()) {
    held_.front()->duration = std::max<int64_t>(lastDuration, 1);
    if (!sink(*held_.front())) return kEFail;
  }
  return 0;
}

uint32_t VideoEncoder::Drain(const PacketSink& sink) {
  for (;;) {
    const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return kEFail;
    if (rc == 0) {
      PacketPtr packet(av_packet_alloc());
      if (!packet) return kEFail;
      av_packet_move_ref(packet.get(), packet_.get());
      held_.push_back(std::move(packet));
    }
    // libx264 leaves durations unset; the muxer takes the last picture's, and the track's end,
    // from them.
    while (!held_.empty()) {
      AVPacket& front = *held_.front();
      const auto known = durations_.find(front.pts);
      if (known == durations_.end()) break;
      front.duration = known->second;
      durations_.erase(known);
      if (!sink(front)) return kEFail;
      held_.pop_front();
    }
    if (rc < 0) return 0;
  }
}

}  // namespace quarvix
