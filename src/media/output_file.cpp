/*
 * Muxes an MP4 through libavformat into a file descriptor the caller owns. All bytes go through
 * WriteCallback and SeekCallback, so a failing write leaves its errno in lastErrno_, and Failed
 * and Report turn it into one logged line. Calls must come in order: Attach, then AddVideo,
 * AddAudio or CopyStream, then Begin, then any number of Write calls, then Finish. AddVideo
 * gathers the kept metadata into metadata_. Finish writes the trailer, amends the finished movie
 * box with that metadata and syncs the file.
 */
#include "media/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pipeline/stamp_job.h"

extern "C" {
#include <libavutil/display.h>
}

namespace quarvix {
namespace {

// The AVIO buffer size; libavformat hands its bytes to WriteCallback in chunks of at most this
// size.
constexpr int kIoBufferBytes = 1 << 16;

}  // namespace

// ENOSPC also comes from WriteCallback when write() returns 0.
StatusCode WriteFailureCode(int error) {
  return error == ENOSPC || error == EDQUOT ? StatusCode::kNoSpace : StatusCode::kCannotWrite;
}

OutputFile::~OutputFile() {
  // The muxer goes first: it may still refer to the I/O context.
  format_.reset();
  io_.reset();
}

// On a failure after format_ is set, the context stays held and the destructor frees it.
uint32_t OutputFile::Attach(int fd, const std::filesystem::path& path) {
  path_ = path;
  fd_ = fd;
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw) return kEFail;
  format_.reset(raw);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return kEFail;
  io_.reset(
      avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, WriteCallback, SeekCallback));
  if (!io_) {
    // Once avio_alloc_context succeeds, io_ holds the buffer; only when that allocation fails is
    // it freed here.
    av_free(buffer);
    return kEFail;
  }
  format_->pb = io_.get();
  // Tells libavformat not to open or close pb itself, so io_ keeps its lifetime.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

AVStream* OutputFile::AddVideo(const OutputFormat& format, const AVCodecParameters* parameters,
                               const std::vector<uint8_t>& extradata) {
  // Streams can only be added before the header is written.
  if (!format_ || begun_) return nullptr;
  AVStream* stream = avformat_new_stream(format_.get(), nullptr);
  if (!stream) return nullptr;
  AVCodecParameters* par = stream->codecpar;
  if (parameters) {
    if (avcodec_parameters_copy(par, parameters) < 0) return nullptr;
  } else {
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->format = AV_PIX_FMT_YUV420P;
    par->width = format.width;
    par->height = format.height;
    par->color_range = AVCOL_RANGE_MPEG;
    par->color_primaries = format.primaries;
    par->color_trc = format.transfer;
    par->color_space = format.colorSpace;
    // The padding is zeroed by av_mallocz and is left out of extradata_size.
    par->extradata =
        static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return nullptr;
    std::memcpy(par->extradata, extradata.data(), extradata.size());
    par->extradata_size = static_cast<int>(extradata.size());
  }
  par->sample_aspect_ratio = format.pixelAspect;
  stream->sample_aspect_ratio = format.pixelAspect;
  stream->time_base = format.timeBase;
  stream->avg_frame_rate = format.frameRate;
  // Any multiple of 360, negatives included, needs no matrix: -360 % 360 is 0, while -90 % 360 is
  // -90 and still gets one.
  if (format.rotation % 360 != 0) {
    auto* matrix = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix) return nullptr;
    // Clockwise, as the track header matrix of the source.
    av_display_rotation_set(matrix, format.rotation);
  }
  if (!format.creationTime.empty())
    av_dict_set(&format_->metadata, "creation_time", format.creationTime.c_str(), 0);
  // The muxer writes times past 2040 cut to 32 bits, and no QuickTime text atoms into an MP4;
  // Finish puts both right.
  metadata_.wideCreationTime = WideCreationTime(format.creationTime);
  AddTags(format.tags, metadata_);
  return stream;
}

AVStream* OutputFile::AddAudio(const AVCodecContext* encoder) {
  if (!format_ || begun_) return nullptr;
  AVStream* stream = avformat_new_stream(format_.get(), nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0) return nullptr;
  stream->time_base = encoder->time_base;
  return stream;
}

AVStream* OutputFile::CopyStream(const AVStream* source) {
  if (!format_ || begun_ || !source) return nullptr;
  AVStream* stream = avformat_new_stream(format_.get(), nullptr);
  if (!stream || avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0) return nullptr;
  // The source container's tag may mean something else in MP4; the muxer picks its own.
  stream->codecpar->codec_tag = 0;
  // The container's header does not state the samples per AAC frame; the muxer wants them.
  if (stream->codecpar->codec_id == AV_CODEC_ID_AAC && stream->codecpar->frame_size == 0)
    stream->codecpar->frame_size = 1024;
  stream->time_base = source->time_base;
  return stream;
}

uint32_t OutputFile::Begin() {
  if (!format_ || begun_) return kEFail;
  const int rc = avformat_write_header(format_.get(), nullptr);
  // Failed logs only when a callback left an errno; other FFmpeg failures just return kEFail.
  if (rc < 0) return Failed();
  begun_ = true;
  return 0;
}

uint32_t OutputFile::Write(AVPacket& packet, const AVStream* stream, AVRational timeBase) {
  if (!begun_) return kEFail;
  av_packet_rescale_ts(&packet, timeBase, stream->time_base);
  packet.stream_index = stream->index;
  const int rc = av_interleaved_write_frame(format_.get(), &packet);
  return rc < 0 ? Failed() : 0;
}

uint32_t OutputFile::Finish() {
  if (!begun_) return kEFail;
  // Cleared first, so a failed Finish is not retried and later Write calls are refused.
  begun_ = false;
  const int rc = av_write_trailer(format_.get());
  if (rc < 0) return Failed();
  // EINVAL only costs the metadata: the reporter gets error 0 and Finish still succeeds.
  if (const int error = AmendMovieBox(fd_, metadata_); error == EINVAL) {
    // The file is sound without them; only the user has to know.
    if (reporter_)
      reporter_(
          0, "media: the source's metadata could not be written into <" + path_.string() + ">\n");
  } else if (error != 0) {
    lastErrno_ = error;
    return Failed();
  }
  // A full disk can surface only when the data reaches it; the file is not done before that.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    lastErrno_ = errno;
    return Failed();
  }
  return 0;
}

void OutputFile::Report(const char* what, int error) {
  // Only the first error reaches the log; later failures return kEFail silently.
  if (reported_ || !reporter_) return;
  reported_ = true;
  reporter_(error, std::string(what) + " <" + path_.string() + ">: " + std::strerror(error) + "\n");
}

uint32_t OutputFile::Failed() {
  if (lastErrno_ != 0) Report("Cannot write output file", lastErrno_);
  return kEFail;
}

int OutputFile::WriteCallback(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<OutputFile*>(opaque);
  int done = 0;
  // write() may take fewer bytes than asked, so the loop continues from `done`. EINTR is retried,
  // and a return of 0 is recorded as ENOSPC so the disk-full code results.
  while (done < size) {
    const ssize_t n = write(self->fd_, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->lastErrno_ = n < 0 ? errno : ENOSPC;
      return AVERROR(self->lastErrno_);
    }
    done += static_cast<int>(n);
  }
  return size;
}

int64_t OutputFile::SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<OutputFile*>(opaque);
  // With AVSEEK_SIZE, libavformat asks for the file's size; the position does not move.
  if (whence & AVSEEK_SIZE) {
    struct stat info {};
    return fstat(self->fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  // The force bit is a libavformat hint, not an lseek whence, so it is masked off.
  const off_t position = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

}  // namespace quarvix
