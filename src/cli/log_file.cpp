/*
 * Opens the log file and appends lines to it. Open checks the target twice: first by name,
 * refusing a path equal to an input and, through lstat, an existing folder, FIFO, socket or block
 * device. It then checks the opened descriptor through fstat, allowing only a regular file or
 * terminal whose device and inode match no input, so a file swapped in between is still caught.
 * Only when every check passes does the object keep the descriptor and path. Append writes each
 * line in full or closes the descriptor for good, and the destructor closes whatever is still
 * open.
 */
#include "cli/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_ops.h"

namespace quarvix::cli {

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// What a file of this type is, for a refusal; empty for the types a log may go to.
std::string Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return {};
}

std::string NotALogTarget(const std::string& path, const std::string& kind) {
  return "'" + path + "' is " + kind + "; the log goes only into a regular file or a terminal";
}

// With `opened` null, inputs are compared by path through SamePath. Otherwise each input is
// stat'ed and matched by device and inode, and an input that cannot be stat'ed matches nothing.
bool IsInput(const std::string& path, const struct stat* opened,
             const std::vector<std::filesystem::path>& inputs) {
  for (const std::filesystem::path& input : inputs) {
    struct stat info {};
    if (opened && ::stat(input.c_str(), &info) == 0 && info.st_dev == opened->st_dev &&
        info.st_ino == opened->st_ino)
      return true;
    if (!opened && SamePath(path, input)) return true;
  }
  return false;
}

}  // namespace

bool LogFile::Open(const std::string& path, const std::vector<std::filesystem::path>& inputs,
                   std::string& error) {
  const std::string isInput =
      "'" + path + "' is a file to be stamped; the log is never written into one";
  if (IsInput(path, nullptr, inputs)) {
    error = isInput;
    return false;
  }
  // What is certainly no regular file or terminal is refused unopened.
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0 && !Kind(named.st_mode).empty()) {
    error = NotALogTarget(path, Kind(named.st_mode));
    return false;
  }
  // Non-blocking, so that a FIFO put in its place meanwhile cannot hold the program.
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    // O_NOFOLLOW makes a symbolic link as the last component fail with ELOOP. A FIFO opened
    // write-only and non-blocking with no reader fails with ENXIO, which is reported as a FIFO.
    if (errno == ELOOP)
      error = "'" + path + "' is a symbolic link; the log is never written through one";
    else if (errno == ENXIO)
      error = NotALogTarget(path, Kind(S_IFIFO));
    else
      error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
  } else if (!S_ISREG(opened.st_mode) && !(S_ISCHR(opened.st_mode) && ::isatty(fd) == 1)) {
    const std::string kind = Kind(opened.st_mode);
    error = NotALogTarget(path, kind.empty() ? "a device that is no terminal" : kind);
  } else if (IsInput(path, &opened, inputs)) {
    error = isInput;
  } else if (const int flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // O_NONBLOCK is cleared only after every check has passed, so Append's writes block as
    // ordinary writes.
    error = "cannot open '" + path + "': " + std::strerror(errno);
  } else {
    fd_ = fd;
    path_ = path;
    return true;
  }
  ::close(fd);
  return false;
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
    // A write that returns 0 is reported as EIO, so the message still carries a reason; the
    // descriptor is closed and IsOpen turns false.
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
