/*
 * Wraps a libavcodec H.264 decoder: Open makes the context and one reusable packet, Send hands
 * over a unit or the end of the stream, and Receive pulls decoded pictures. Flush does nothing,
 * and Send and Receive return false, until Open has succeeded.
 */
#include "media/access_unit_decoder.h"

#include "media/media_source.h"

namespace quarvix {

bool AccessUnitDecoder::Open(int threads) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return false;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  PacketPtr packet(av_packet_alloc());
  if (!context || !packet) return false;
  context->thread_count = threads;
  // Both kinds of threading are allowed; the mask lets libavcodec use what the stream permits.
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
  context_ = std::move(context);
  packet_ = std::move(packet);
  return true;
}

void AccessUnitDecoder::Flush() {
  if (context_) avcodec_flush_buffers(context_.get());
}

bool AccessUnitDecoder::Send(const uint8_t* data, int32_t length, int64_t pts, std::string& error) {
  if (!context_) return false;
  int sent;
  if (length <= 0) {
    sent = avcodec_send_packet(context_.get(), nullptr);
  } else {
    // The unit stays the caller's: the decoder copies what it keeps.
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = length;
    packet_->pts = pts;
    sent = avcodec_send_packet(context_.get(), packet_.get());
    // The packet only borrowed the caller's bytes; clearing it keeps the reused packet from
    // pointing at them after the call.
    packet_->data = nullptr;
    packet_->size = 0;
  }
  // AVERROR_EOF, from sending once the end was already signalled, does not count as a refusal.
  if (sent < 0 && sent != AVERROR_EOF) {
    error = ErrorText(sent);
    return false;
  }
  return true;
}

bool AccessUnitDecoder::Receive(AVFrame& frame) {
  return context_ && avcodec_receive_frame(context_.get(), &frame) == 0;
}

}  // namespace quarvix
