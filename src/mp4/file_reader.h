// Random-access reading of one file through a plain descriptor, or reading of an input opened
// once for a job. Failures go to the reader's log as error lines and come back as negative
// results, never as exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/log.h"

namespace quarvix {

class InputFile;

class FileReader {
 public:
  enum Origin : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

  explicit FileReader(Log log = {}) : log_(std::move(log)) {}
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens `path` for reading (others may read it too): 0 success, -1 empty path, -2 cannot open
  // (or not a regular file). Closes any file held before.
  int Open(const std::filesystem::path& path);
  // Reads `input` (which others may read at the same time) from its start, as it was when it
  // was opened. 0, or -1 for no input. Closes any file held before.
  int Attach(std::shared_ptr<const InputFile> input);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || input_ != nullptr; }

  // Bytes read (fewer than `count` only at the end of the file or on a read error); -1 when no
  // file is open.
  int64_t Read(void* buffer, uint32_t count);
  // The new position, or -1 (no file open, or the position would be negative).
  int64_t Seek(int64_t offset, int origin);
  // 1 at the end of the file, 0 before it, -1 when no file is open.
  int AtEnd();

  // Size at open time.
  uint64_t Size() const { return size_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void Complain(const char* text) const;

  Log log_;
  int fd_ = -1;
  std::shared_ptr<const InputFile> input_;
  // The reader's own position: readers of one input never move each other's.
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  std::filesystem::path path_;
};

}  // namespace quarvix
