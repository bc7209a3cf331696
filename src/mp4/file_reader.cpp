#include "mp4/file_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quarvix {
namespace {

void Complain(const char* text) {
  std::fprintf(stderr, "ERROR: %s", text);
}

}  // namespace

FileReader::~FileReader() {
  Close();
}

int FileReader::Open(const std::filesystem::path& path, int mode) {
  Close();
  if (path.empty()) return -1;
  // Non-blocking, so that a FIFO given as input is refused instead of waiting for a writer.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case kCreate:
      // No O_TRUNC: the file may only be emptied once the exclusive lock is ours.
      flags |= O_WRONLY | O_CREAT;
      break;
    case kRead:
      flags |= O_RDONLY;
      break;
    case kExclusive:
      flags |= O_RDWR;
      break;
    default:
      Complain("unknown open mode.\n");
      return -3;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  struct stat info {};
  bool ok = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // "No sharing" of the original maps onto an exclusive advisory lock.
  if (ok && mode != kRead) ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok && mode == kCreate) ok = ::ftruncate(fd, 0) == 0;
  if (!ok) {
    if (fd >= 0) ::close(fd);
    Complain("can not open file.\n");
    return -2;
  }
  fd_ = fd;
  path_ = path;
  size_ = mode == kCreate ? 0 : static_cast<uint64_t>(info.st_size);
  return 0;
}

void FileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

int64_t FileReader::Read(void* buffer, uint32_t count) {
  if (fd_ < 0) {
    Complain("file is not valid.\n");
    return -1;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = ::read(fd_, out + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

int64_t FileReader::Seek(int64_t offset, int origin) {
  if (fd_ < 0) {
    Complain("file is not valid.\n");
    return -1;
  }
  int whence = origin == kCurrent ? SEEK_CUR : origin == kEnd ? SEEK_END : SEEK_SET;
  off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int FileReader::AtEnd() {
  if (fd_ < 0) {
    Complain("file is not valid.\n");
    return -1;
  }
  uint8_t probe;
  ssize_t got;
  do {
    got = ::read(fd_, &probe, 1);
  } while (got < 0 && errno == EINTR);
  // A read error leaves nothing more to read either.
  if (got <= 0) return 1;
  ::lseek(fd_, -1, SEEK_CUR);
  return 0;
}

}  // namespace quarvix
