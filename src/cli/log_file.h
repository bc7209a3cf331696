// The --log file: the batch's log lines appended to a file of the user's choice.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarvix::cli {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` for appending, creating it (mode 0644 before the umask) when it is missing.
  // Appending is the point: what the file holds stays, and each run adds to it. Refused, never
  // written to: a symbolic link, any of `inputs` (the batch's files, compared as canonical paths
  // and by device and inode), and what is neither a regular file nor a terminal (a folder, a
  // FIFO, a socket, another device); opening never waits for a FIFO's reader. False with the
  // reason in `error`.
  bool Open(const std::string& path, const std::vector<std::filesystem::path>& inputs,
            std::string& error);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends `line` and a line break. False with the reason in `error` when it could not be
  // written; the file is then closed and takes no further lines.
  bool Append(std::string_view line, std::string& error);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace quarvix::cli
