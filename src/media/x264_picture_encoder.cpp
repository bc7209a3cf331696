/*
 * Encodes stamped frames with libx264 into the writer's queue. Open sets up a YUV 4:2:0 context
 * from the output description and the shared x264 rules, and stores the size that Run needs, so
 * Open must succeed first. Run wraps each pooled picture as an AVFrame without copying it, numbers
 * it as its pts, sends it and drains every finished packet into frames.Put. EncodeInSoftware
 * chains the two and logs whatever reason they return.
 */
#include "media/x264_picture_encoder.h"

#include "media/output_format.h"
#include "media/x264_rules.h"
#include "pipeline/stamp_job.h"
#include "pipeline/stamped_frames.h"

namespace quarvix {

std::string X264PictureEncoder::Open(const OutputFormat& format, int64_t bitrate) {
  // This is checked first because the time base is the inverse of this rate.
  if (format.frameRate.num <= 0 || format.frameRate.den <= 0) return "the output has no frame rate";
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return "libx264 is not available";
  encoder_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!encoder_ || !packet_ || !frame_) return "out of memory";
  width_ = format.width;
  height_ = format.height;
  AVCodecContext* c = encoder_.get();
  c->width = format.width;
  c->height = format.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // The pictures are numbered: the writer gives them their own times.
  c->framerate = format.frameRate;
  // A time base of 1/rate makes pts n mean picture n: 30000/1001 gives ticks of 1001/30000 s.
  c->time_base = av_inv_q(c->framerate);
  c->sample_aspect_ratio = format.pixelAspect;
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = format.primaries;
  c->color_trc = format.transfer;
  c->colorspace = format.colorSpace;
  if (bitrate > 0) c->bit_rate = bitrate;
  ApplyX264Rules(c, format.frameRate);
  // No global header: the parameter sets travel in the stream, as a hardware encoder's do.
  if (avcodec_open2(c, codec, nullptr) < 0) return "libx264 refuses the picture size or rate";
  return {};
}

bool X264PictureEncoder::Drain(StampedFrames& frames) {
  for (;;) {
    const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
    // EAGAIN means libx264 wants more input, and EOF follows the flush; neither leaves a packet to
    // hand on.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    const bool put = frames.Put(packet_->data, static_cast<size_t>(packet_->size));
    // The packet is unreferenced before the check, so packet_ is empty for the next receive even
    // after a failed Put.
    av_packet_unref(packet_.get());
    if (!put) return false;
  }
}

std::string X264PictureEncoder::Run(StampedFrames& frames) {
  const int width = width_;
  const int height = height_;
  // The chroma planes round odd sizes up: 1921 wide gives 961.
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  for (uint32_t n = 0;; ++n) {
    const uint8_t* picture = frames.Fetch(n);
    if (!picture) break;
    av_frame_unref(frame_.get());
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    frame_->color_range = AVCOL_RANGE_MPEG;
    // The pool's picture read in place: libx264 takes its own copy before send returns.
    auto* data = const_cast<uint8_t*>(picture);
    frame_->data[0] = data;
    // The three planes lie back to back: at 1920 x 1080, U starts at byte 2073600 and V at
    // 2592000.
    frame_->data[1] = data + size_t(width) * height;
    frame_->data[2] = frame_->data[1] + size_t(chromaWidth) * chromaHeight;
    frame_->linesize[0] = width;
    frame_->linesize[1] = chromaWidth;
    frame_->linesize[2] = chromaWidth;
    frame_->pts = n;
    const int sent = avcodec_send_frame(encoder_.get(), frame_.get());
    // Cleared so that frame_ holds no pointer into the slot freed on the next line.
    frame_->data[0] = frame_->data[1] = frame_->data[2] = nullptr;
    frames.Release(n);
    if (sent < 0) return "libx264 failed on picture " + std::to_string(n);
    if (!Drain(frames)) return "a picture could not be handed to the writer";
  }
  // A stop also makes Fetch return null; in that case the pictures libx264 still holds are not
  // flushed, and the run counts as done.
  if (frames.Stopped()) return {};
  if (avcodec_send_frame(encoder_.get(), nullptr) < 0 || !Drain(frames))
    return "libx264 failed while flushing";
  return {};
}

uint32_t EncodeInSoftware(StampJob& job, StampedFrames& frames) {
  OutputFormat format;
  X264PictureEncoder encoder;
  std::string failure =
      DescribeOutput(job, format) ? encoder.Open(format, job.bitrate) : "the output has no size";
  if (failure.empty()) failure = encoder.Run(frames);
  if (failure.empty()) return 0;
  ReportFailure(job, StatusCode::kCodecFailure, "media",
                "media: encoding <" + job.inputPath.string() + "> failed: " + failure);
  return kEFail;
}

}  // namespace quarvix
