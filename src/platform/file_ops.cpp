/*
 * Wraps POSIX calls for file times, a rename that replaces nothing, and path identity. SamePath
 * first asks the file system whether both paths are one file, then falls back to comparing PathKey
 * texts, so paths that do not exist yet can still compare equal.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarvix {

bool SetModificationTime(const std::filesystem::path& path, std::time_t time, std::string* error) {
  // UTIME_OMIT leaves the access time as it is; the second entry sets whole seconds with zero
  // nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0) return true;
  if (error) *error = std::strerror(errno);
  return false;
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the file system or kernel lacks the flag, so the link path below is
  // tried; any other error, such as EEXIST, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // File systems without renameat2: a hard link fails on an existing target just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string PathKey(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  // When canonicalizing fails, an absolute, lexically normalized path still gives a key, without
  // resolving links.
  if (ec) resolved = std::filesystem::absolute(path, ec).lexically_normal();
  std::string text = resolved.string();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
  return text;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return PathKey(a) == PathKey(b);
}

}  // namespace quarvix
