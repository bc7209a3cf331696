/*
 * Reads bytes either from a plain descriptor through pread or from a shared InputFile through
 * ReadAt, and keeps its own position in both cases, so no shared file offset ever moves. Open and
 * Attach each close whatever was held first, so a reader has at most one source at a time. Until
 * one of them succeeds, Read, Seek and AtEnd log an error and return -1.
 */
#include "mp4/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/input_file.h"

namespace quarvix {

FileReader::~FileReader() {
  Close();
}

void FileReader::Complain(const char* text) const {
  log_.Error("mp4", text);
}

int FileReader::Open(const std::filesystem::path& path) {
  Close();
  if (path.empty()) return -1;
  // Non-blocking, so that a FIFO given as input is refused instead of waiting for a writer.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  struct stat info {};
  // S_ISREG refuses FIFOs, devices and directories. A descriptor that did open is closed before -2
  // is returned, so nothing leaks.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    Complain("can not open file.");
    return -2;
  }
  fd_ = fd;
  path_ = path;
  // Size() keeps this value, but Seek from kEnd calls fstat again on a descriptor, so it sees
  // growth after open.
  size_ = static_cast<uint64_t>(info.st_size);
  return 0;
}

int FileReader::Attach(std::shared_ptr<const InputFile> input) {
  Close();
  if (!input) return -1;
  path_ = input->path();
  size_ = input->size();
  input_ = std::move(input);
  return 0;
}

void FileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  input_.reset();
  position_ = 0;
  size_ = 0;
}

int64_t FileReader::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) {
    Complain("file is not valid.");
    return -1;
  }
  if (input_) {
    const int64_t got = input_->ReadAt(position_, buffer, count);
    // An error and the end of the input both come back as 0 bytes, not -1, so callers only ever
    // see a short read.
    if (got <= 0) return 0;
    position_ += static_cast<uint64_t>(got);
    return got;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    // A short read, say 3 of 8 bytes, asks again at position_ + 3. EINTR retries; 0 (the end) or
    // an error stops with the bytes read so far.
    ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(position_ + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  position_ += done;
  return done;
}

int64_t FileReader::Seek(int64_t offset, int origin) {
  if (!IsOpen()) {
    Complain("file is not valid.");
    return -1;
  }
  int64_t base = 0;
  if (origin == kCurrent) {
    base = static_cast<int64_t>(position_);
  } else if (origin == kEnd) {
    struct stat info {};
    if (input_) {
      base = static_cast<int64_t>(size_);
    } else if (::fstat(fd_, &info) == 0) {
      base = static_cast<int64_t>(info.st_size);
    } else {
      return -1;
    }
  }
  // Refuses a result below zero or one past INT64_MAX, leaving position_ unchanged. For example,
  // base 10 and offset -11 give -1. A position past the end is allowed; a later Read returns 0
  // there.
  if (offset < 0 ? base < -offset : base > INT64_MAX - offset) return -1;
  position_ = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(position_);
}

int FileReader::AtEnd() {
  if (!IsOpen()) {
    Complain("file is not valid.");
    return -1;
  }
  uint8_t probe;
  const uint64_t position = position_;
  // A read error leaves nothing more to read either.
  const bool more = Read(&probe, 1) == 1;
  // Restoring the position means the probe byte is not consumed.
  position_ = position;
  return more ? 0 : 1;
}

}  // namespace quarvix
