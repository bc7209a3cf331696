#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

namespace quarvix {
namespace {

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

bool FailErrno(std::string* error, int err) {
  return Fail(error, std::strerror(err));
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Closes now and reports the result, which can carry a late write error.
  int Close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Follows symbolic links at the last component, so that a save through a link replaces the file
// it names rather than the link. Only the current user's links are followed: a link planted by
// someone else in a shared folder must not steer the write onto another file.
bool ResolveTarget(std::filesystem::path path, std::filesystem::path* target, std::string* error) {
  constexpr int kMaxLinks = 40;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return FailErrno(error, errno);
      *target = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    if (st.st_uid != ::geteuid()) return Fail(error, "symbolic link of another user");
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return Fail(error, ec.message());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return FailErrno(error, ELOOP);
}

std::string RandomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[pick(generator)];
  return suffix;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  if (path.empty()) return FailErrno(error, ENOENT);
  std::filesystem::path target;
  if (!ResolveTarget(path, &target, error)) return false;
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return FailErrno(error, EISDIR);
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();

  // Every step below works relative to the folder, so it stays the same folder throughout.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return FailErrno(error, errno);

  bool replacing = false;
  struct stat existing;
  if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return FailErrno(error, EISDIR);
    if (!S_ISREG(existing.st_mode)) return Fail(error, "not a regular file");
    replacing = true;
  } else if (errno != ENOENT) {
    return FailErrno(error, errno);
  }

  // The name part is shortened so that the temporary name stays within NAME_MAX.
  std::string tempName;
  Descriptor file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    tempName = "." + name.substr(0, 200) + "." + RandomSuffix();
    file.reset(::openat(dir.get(), tempName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file && errno != EEXIST) return FailErrno(error, errno);
  }
  if (!file) return FailErrno(error, EEXIST);

  int failure = 0;
  if (replacing && ::fchmod(file.get(), existing.st_mode & 0777) != 0) failure = errno;
  if (failure == 0 && !WriteAll(file.get(), bytes)) failure = errno;
  if (failure == 0 && ::fsync(file.get()) != 0) failure = errno;
  if (file.Close() != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::renameat(dir.get(), tempName.c_str(), dir.get(), name.c_str()) != 0)
    failure = errno;
  if (failure != 0) {
    ::unlinkat(dir.get(), tempName.c_str(), 0);
    return FailErrno(error, failure);
  }
  // Makes the rename itself durable; the new file is complete either way.
  ::fsync(dir.get());
  return true;
}

}  // namespace quarvix
