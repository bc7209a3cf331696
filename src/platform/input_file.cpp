/*
 * Opens a regular file once and records its size, modification time, device and inode; reads and
 * change checks then work against that snapshot. ReadAt uses positioned reads, so it never moves
 * the descriptor's offset for other readers. Check compares the descriptor's current status with
 * the snapshot, then the path's status with the recorded identity.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarvix {

std::shared_ptr<const InputFile> InputFile::Open(const std::filesystem::path& path, int* error) {
  const auto fail = [error](int code) {
    if (error) *error = code;
    return nullptr;
  };
  if (path.empty()) return fail(ENOENT);
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting on a FIFO without a writer; the type check below then
    // refuses it.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  struct stat info {};
  int refusal = 0;
  if (::fstat(fd, &info) != 0)
    refusal = errno;
  else if (S_ISDIR(info.st_mode))
    refusal = EISDIR;
  else if (!S_ISREG(info.st_mode))
    refusal = EINVAL;
  if (refusal != 0) {
    ::close(fd);
    return fail(refusal);
  }
  std::shared_ptr<InputFile> file(new InputFile());
  file->fd_ = fd;
  file->path_ = path;
  file->size_ = static_cast<uint64_t>(info.st_size);
  file->modified_ = info.st_mtim;
  file->device_ = info.st_dev;
  file->inode_ = info.st_ino;
  return file;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset >= size_) return 0;
  // Clamps to the size at open: offset 90 and count 20 on a 100-byte file read 10 bytes.
  if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // the file was cut short under us
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

InputFile::Change InputFile::Check() const {
  struct stat now {};
  if (::fstat(fd_, &now) != 0 || static_cast<uint64_t>(now.st_size) != size_ ||
      now.st_mtim.tv_sec != modified_.tv_sec || now.st_mtim.tv_nsec != modified_.tv_nsec)
    return Change::kModified;
  struct stat named {};
  // stat follows the path, so a file renamed over it shows another inode, and a deleted path
  // fails.
  if (::stat(path_.c_str(), &named) != 0 || named.st_dev != device_ || named.st_ino != inode_)
    return Change::kReplaced;
  return Change::kNone;
}

}  // namespace quarvix
