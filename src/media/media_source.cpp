/*
 * Reads a media file through libavformat without opening it by path. The demuxer gets a custom
 * AVIO context whose read and seek callbacks go through the InputFile at this source's own
 * position_. Open creates the buffer, the AVIO context and the demuxer in that order, can probe
 * the streams, then chooses the video stream and the first audio stream. FrameRate and OpenDecoder
 * work from the chosen streams.
 */
#include "media/media_source.h"

#include <cerrno>
#include <climits>

#include "platform/input_file.h"

namespace quarvix {
namespace {

constexpr int kIoBufferBytes = 1 << 16;

}  // namespace

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

MediaSource::~MediaSource() {
  format_.reset();
  io_.reset();
}

int MediaSource::ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<MediaSource*>(opaque);
  if (size <= 0) return 0;
  const int64_t got = self->input_->ReadAt(static_cast<uint64_t>(self->position_), buffer,
                                           static_cast<size_t>(size));
  // A failed read becomes EIO, and a zero-byte read becomes AVERROR_EOF, which is how FFmpeg
  // expects end of input to be signalled.
  if (got < 0) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  self->position_ += got;
  return static_cast<int>(got);
}

int64_t MediaSource::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<MediaSource*>(opaque);
  const auto size = static_cast<int64_t>(self->input_->size());
  // A size query reports the input's size and leaves position_ unchanged.
  if (whence & AVSEEK_SIZE) return size;
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = self->position_;
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // Rejects a negative result or an int64 overflow. For example, SEEK_CUR at 100 with offset -200
  // gives base 100 < 200, so EINVAL.
  if (offset < 0 ? base < -offset : base > INT64_MAX - offset) return AVERROR(EINVAL);
  self->position_ = base + offset;
  return self->position_;
}

bool MediaSource::Open(std::shared_ptr<const InputFile> input, uint32_t videoTrackId,
                       std::string* error, Depth depth) {
  const auto fail = [error](int rc) {
    if (error) *error = ErrorText(rc);
    return false;
  };
  if (!input) return fail(AVERROR(ENOENT));
  input_ = std::move(input);
  position_ = 0;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return fail(AVERROR(ENOMEM));
  // Write flag 0 and no write callback make the context read-only; `this` reaches the callbacks as
  // opaque.
  io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, this, ReadPacket, nullptr, Seek));
  if (!io_) {
    // Only here does the buffer still belong to this function.
    av_free(buffer);
    return fail(AVERROR(ENOMEM));
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return fail(AVERROR(ENOMEM));
  raw->pb = io_.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The path names the file in FFmpeg's messages; nothing is opened by it.
  if (const int rc = avformat_open_input(&raw, input_->path().c_str(), nullptr, nullptr); rc < 0)
    return fail(rc);
  format_.reset(raw);
  // With kHeader, stream probing is skipped and rc stays 0.
  if (const int rc = depth == Depth::kStreams ? avformat_find_stream_info(raw, nullptr) : 0; rc < 0)
    return fail(rc);
  AVStream* firstVideo = nullptr;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    AVStream* stream = raw->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    // Attached pictures such as cover art are video streams but never chosen.
    if (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (!firstVideo) firstVideo = stream;
      // The demuxer gives each track's ID as its stream's id.
      if (!video_ && videoTrackId != 0 && stream->id == static_cast<int64_t>(videoTrackId))
        video_ = stream;
    } else if (type == AVMEDIA_TYPE_AUDIO && !audio_) {
      audio_ = stream;
    }
  }
  if (!video_) video_ = firstVideo;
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
  // The decoder needs the stream's time base to interpret packet timestamps.
  context->pkt_timebase = stream->time_base;
  context->thread_count = threads;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

}  // namespace quarvix
