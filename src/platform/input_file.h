// An input file opened once for a whole job. Every reader of the job (the file check, the probe,
// the decoder, the audio) reads through this one descriptor at its own offsets, so a file renamed
// over the path meanwhile can never mix two recordings into one output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>

namespace quarvix {

class InputFile {
 public:
  // Opens `path` for reading: a regular file only (a FIFO is refused without waiting for a
  // writer). nullptr with the errno in `error` when it cannot be opened.
  static std::shared_ptr<const InputFile> Open(const std::filesystem::path& path,
                                               int* error = nullptr);

  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The open descriptor, for a reader that needs the file itself (its status, positioned
  // reads); never to be closed or moved.
  int fd() const { return fd_; }
  // The size when it was opened; readers see the file as it was then.
  uint64_t size() const { return size_; }

  // Up to `count` bytes from `offset`, never past the size at open: the bytes read (fewer only
  // there), or -1 on a read error.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const;

  enum class Change {
    kNone,
    // The open file itself was written (its size or modification time differs).
    kModified,
    // The path now names another file, or none: renamed over, moved or deleted.
    kReplaced,
  };
  // What happened to the file since it was opened; a modification outweighs a replacement.
  Change Check() const;

 private:
  InputFile() = default;

  int fd_ = -1;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  timespec modified_{};
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace quarvix
