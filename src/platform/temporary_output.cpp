#include "platform/temporary_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <utility>

namespace quarvix {
namespace {

constexpr size_t kRandomChars = 6;
constexpr int kNameAttempts = 100;
constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomName(const std::string& suffix) {
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kNameAlphabet - 2);
  std::string name = kTemporaryOutputPrefix;
  for (size_t i = 0; i < kRandomChars; ++i) name += kNameAlphabet[pick(engine)];
  return name + suffix;
}

// A rename that fails when the target exists, also on file systems without renameat2.
int RenameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

// Whether the open file carries the mark of the temporary output `name`.
bool CarriesMark(int fd, const std::string& name) {
  char value[64];
  const ssize_t length = ::fgetxattr(fd, kTemporaryOutputMark, value, sizeof value);
  return length >= 0 && std::string(value, static_cast<size_t>(length)) == name;
}

}  // namespace

bool IsTemporaryOutputName(const std::string& name) {
  const std::string prefix = kTemporaryOutputPrefix;
  const std::string suffix = kTemporaryOutputSuffix;
  if (name.size() != prefix.size() + kRandomChars + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + kRandomChars; ++i)
    if (std::strchr(kNameAlphabet, name[i]) == nullptr) return false;
  return true;
}

TemporaryOutput::TemporaryOutput(std::filesystem::path folder, std::string suffix)
    : folder_(std::move(folder)), suffix_(std::move(suffix)) {}

TemporaryOutput::~TemporaryOutput() {
  Discard();
  if (fd_ >= 0) ::close(fd_);
  if (folderFd_ >= 0) ::close(folderFd_);
}

int TemporaryOutput::Create() {
  if (fd_ >= 0) return EEXIST;
  // Every name below is resolved in this folder, even if the folder's path changes meanwhile.
  folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) return errno;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = RandomName(suffix_);
    const int fd =
        ::openat(folderFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // The lock tells a later run that a program still writes this file. Another run that looks
    // for leftovers may hold it for a moment: the name is then given up, unmarked, so that run
    // never takes this file for one.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      struct stat opened {};
      struct stat named {};
      if (::fstat(fd, &opened) == 0 &&
          ::fstatat(folderFd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
        ::unlinkat(folderFd_, name.c_str(), 0);
      ::close(fd);
      continue;
    }
    // Marked only once locked: a marked file without a lock is one that nobody writes.
    marked_ = ::fsetxattr(fd, kTemporaryOutputMark, name.data(), name.size(), XATTR_CREATE) == 0;
    fd_ = fd;
    name_ = name;
    path_ = folder_ / name;
    return 0;
  }
  return EEXIST;
}

bool TemporaryOutput::StillThere() const {
  struct stat info {};
  return fd_ >= 0 && ::fstat(fd_, &info) == 0 && info.st_nlink > 0;
}

int TemporaryOutput::SetModificationTime(std::time_t time) {
  if (fd_ < 0) return EBADF;
  const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
  return ::futimens(fd_, times) == 0 ? 0 : errno;
}

int TemporaryOutput::Publish(const std::string& name) {
  if (fd_ < 0 || name_.empty()) return EBADF;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return EINVAL;
  // The mark goes first: a published file must never look like a leftover.
  if (marked_) ::fremovexattr(fd_, kTemporaryOutputMark);
  const int result = RenameNoReplaceAt(folderFd_, name_, name);
  if (result != 0) {
    if (marked_)
      marked_ = ::fsetxattr(fd_, kTemporaryOutputMark, name_.data(), name_.size(), 0) == 0;
    return result;
  }
  marked_ = false;
  published_ = folder_ / name;
  name_.clear();
  return 0;
}

bool TemporaryOutput::KeepUnderTemporaryName() {
  if (fd_ < 0 || name_.empty() || !StillThere()) return false;
  if (marked_) ::fremovexattr(fd_, kTemporaryOutputMark);
  marked_ = false;
  published_ = path_;
  name_.clear();
  return true;
}

bool TemporaryOutput::Discard() {
  if (fd_ < 0 || name_.empty()) return false;
  const bool removed = ::unlinkat(folderFd_, name_.c_str(), 0) == 0;
  name_.clear();
  return removed;
}

std::vector<std::filesystem::path> RemoveAbandonedOutputs(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& keep) {
  std::vector<std::filesystem::path> removed;
  std::set<std::pair<dev_t, ino_t>> kept;
  for (const std::filesystem::path& path : keep) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) kept.emplace(info.st_dev, info.st_ino);
  }
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return removed;
  DIR* listing = ::fdopendir(::dup(folderFd));
  if (!listing) {
    ::close(folderFd);
    return removed;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryOutputName(name)) continue;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // A file still locked belongs to a running program, one without our mark to someone else;
    // only a regular file that is still the one behind the name is removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        S_ISREG(opened.st_mode) && kept.count({opened.st_dev, opened.st_ino}) == 0 &&
        CarriesMark(fd, name) &&
        ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        ::unlinkat(folderFd, name.c_str(), 0) == 0)
      removed.push_back(folder / name);
    ::close(fd);
  }
  ::closedir(listing);
  ::close(folderFd);
  return removed;
}

}  // namespace quarvix
