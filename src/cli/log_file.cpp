#include "cli/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarvix::cli {

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool LogFile::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == ELOOP
                ? "'" + path + "' is a symbolic link; the log is never written through one"
                : "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

bool LogFile::Append(std::string_view line, std::string& error) {
  if (fd_ < 0) return false;
  std::string text(line);
  text += '\n';
  // One write per line, so that lines of other programs appending to the same file stay whole.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write to '" + path_ + "': " + std::strerror(n < 0 ? errno : EIO);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace quarvix::cli
