#include "media/finished_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/ffmpeg_holders.h"

namespace quarvix {
namespace {

constexpr int kIoBufferBytes = 1 << 16;
// More top-level boxes than an MP4 writer makes (a fragmented file is no output of ours).
constexpr int kMaxTopLevelBoxes = 64;

uint64_t BigEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path)
      // No link is followed, and a FIFO under the name cannot hold the caller up.
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // The size of the regular file opened, or -1.
  int64_t RegularSize() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
  }

  // The top-level boxes fill the file exactly and one of them is the movie box: a file cut
  // short, or no MP4 at all, fails here, before libavformat would have a word to say about it.
  bool BoxesWhole(int64_t size) const {
    bool movie = false;
    int64_t at = 0;
    for (int boxes = 0; at < size; ++boxes) {
      uint8_t header[16];
      if (boxes == kMaxTopLevelBoxes || size - at < 8 || ::pread(fd_, header, 8, at) != 8)
        return false;
      uint64_t length = BigEndian(header, 4);
      if (length == 1) {
        if (size - at < 16 || ::pread(fd_, header + 8, 8, at + 8) != 8) return false;
        length = BigEndian(header + 8, 8);
      } else if (length == 0) {
        length = static_cast<uint64_t>(size - at);
      }
      if (length < 8 || length > static_cast<uint64_t>(size - at)) return false;
      movie = movie || std::memcmp(header + 4, "moov", 4) == 0;
      at += static_cast<int64_t>(length);
    }
    return movie;
  }

  static int Read(void* opaque, uint8_t* data, int size) {
    const int fd = static_cast<OpenFile*>(opaque)->fd_;
    for (;;) {
      const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    const auto* self = static_cast<OpenFile*>(opaque);
    if (whence & AVSEEK_SIZE) return self->RegularSize();
    const off_t position = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
  }

 private:
  int fd_;
};

// Every sample of every track lies inside the file, and there is a video track with samples.
bool SamplesInside(const AVFormatContext& format, int64_t fileSize) {
  bool video = false;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    AVStream* stream = format.streams[i];
    const int entries = avformat_index_get_entries_count(stream);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && entries > 0) video = true;
    for (int e = 0; e < entries; ++e) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
      if (!entry || entry->pos < 0 || entry->pos + entry->size > fileSize) return false;
    }
  }
  return video;
}

}  // namespace

std::optional<std::string> FinishedOutputTag(const std::filesystem::path& path,
                                             const std::string& key) {
  OpenFile file(path);
  const int64_t size = file.RegularSize();
  if (size <= 0 || !file.BoxesWhole(size)) return std::nullopt;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return std::nullopt;
  IoContextPtr io(avio_alloc_context(buffer, kIoBufferBytes, 0, &file, &OpenFile::Read, nullptr,
                                     &OpenFile::Seek));
  if (!io) {
    av_free(buffer);
    return std::nullopt;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return std::nullopt;
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Only the MP4 reader: what is no MP4 is no output of ours.
  if (avformat_open_input(&raw, nullptr, av_find_input_format("mp4"), nullptr) < 0)
    return std::nullopt;
  const InputFormatPtr format(raw);
  const AVDictionaryEntry* tag = av_dict_get(format->metadata, key.c_str(), nullptr, 0);
  if (!tag || !SamplesInside(*format, size)) return std::nullopt;
  return std::string(tag->value);
}

}  // namespace quarvix
