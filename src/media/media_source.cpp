#include "media/media_source.h"

namespace quarvix {

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

bool MediaSource::Open(const std::filesystem::path& path, std::string* error, Depth depth) {
  AVFormatContext* raw = nullptr;
  if (const int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0) {
    if (error) *error = ErrorText(rc);
    return false;
  }
  format_.reset(raw);
  if (const int rc = depth == Depth::kStreams ? avformat_find_stream_info(raw, nullptr) : 0;
      rc < 0) {
    if (error) *error = ErrorText(rc);
    return false;
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    AVStream* stream = raw->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && !video_ &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      video_ = stream;
    else if (type == AVMEDIA_TYPE_AUDIO && !audio_)
      audio_ = stream;
  }
  return true;
}

AVRational MediaSource::FrameRate() const {
  if (!video_) return AVRational{0, 1};
  if (video_->avg_frame_rate.num > 0 && video_->avg_frame_rate.den > 0)
    return video_->avg_frame_rate;
  if (video_->r_frame_rate.num > 0 && video_->r_frame_rate.den > 0) return video_->r_frame_rate;
  return AVRational{0, 1};
}

CodecContextPtr MediaSource::OpenDecoder(const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
    return nullptr;
  context->pkt_timebase = stream->time_base;
  context->thread_count = threads;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

}  // namespace quarvix
