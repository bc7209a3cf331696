#include "media/video_encoder.h"

#include <algorithm>
#include <climits>

#include "media/output_file.h"
#include "pipeline/stamp_job.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace quarvix {
namespace {

// "veryfast" (also OBS's default) takes about half the CPU time of "medium", so on two cores
// encoding keeps pace with decoding and stamping; at the bit rates users pick for camera
// footage the slower presets' extra search buys little.
constexpr const char* kPreset = "veryfast";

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

bool VideoEncoder::Open(const OutputFormat& format, int64_t bitrate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec || format.frameTicks <= 0) return false;
  encoder_.reset(avcodec_alloc_context3(codec));
  if (!encoder_) return false;
  AVCodecContext* c = encoder_.get();
  c->width = format.width;
  c->height = format.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per nominal sample, so that the stream's timing information states the real frame
  // rate; a source whose rate varies has its pictures placed on that grid.
  av_reduce(&c->time_base.num, &c->time_base.den, int64_t{format.timeBase.num} * format.frameTicks,
            format.timeBase.den, INT_MAX);
  c->framerate = format.frameRate;
  c->sample_aspect_ratio = format.pixelAspect;
  // The pool holds limited-range pictures whatever the source's range was.
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = format.primaries;
  c->color_trc = format.transfer;
  c->colorspace = format.colorSpace;
  if (bitrate > 0) c->bit_rate = bitrate;
  // A key frame about every two seconds keeps the output quick to seek in.
  if (format.frameRate.num > 0 && format.frameRate.den > 0)
    c->gop_size = std::clamp(2 * format.frameRate.num / format.frameRate.den, 1, 300);
  c->thread_count = 0;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(c->priv_data, "preset", kPreset, 0);
  if (avcodec_open2(c, codec, nullptr) < 0) return false;

  packet_.reset(av_packet_alloc());
  return packet_ != nullptr;
}

uint32_t VideoEncoder::Encode(const uint8_t* picture, int64_t pts, OutputFile& output) {
  FramePtr frame = WrapPicture(picture, encoder_->width, encoder_->height);
  if (!frame) return kEFail;
  frame->pts = pts;
  // libx264 copies the picture while it is sent; no reference to the pool outlives the call.
  if (avcodec_send_frame(encoder_.get(), frame.get()) < 0) return kEFail;
  return Drain(output);
}

uint32_t VideoEncoder::Flush(OutputFile& output) {
  if (avcodec_send_frame(encoder_.get(), nullptr) < 0) return kEFail;
  return Drain(output);
}

uint32_t VideoEncoder::Drain(OutputFile& output) {
  for (;;) {
    const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return kEFail;
    // libx264 leaves durations unset; every sample lasts one tick.
    packet_->duration = 1;
    if (const uint32_t failure = output.Write(*packet_, stream_, encoder_->time_base))
      return failure;
  }
}

}  // namespace quarvix
