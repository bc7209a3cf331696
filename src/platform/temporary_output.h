// The file a job writes: created exclusively under a temporary name in the output folder and
// locked while it is written, so that no existing file, link or concurrent run is ever written
// over. It gets its final name only when it is complete, by a rename that replaces nothing;
// otherwise it is removed.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvix {

// Temporary outputs are named tmpZeloout-XXXXXX.mp4 (six random letters and digits).
inline constexpr const char* kTemporaryOutputPrefix = "tmpZeloout-";
inline constexpr const char* kTemporaryOutputSuffix = ".mp4";
// The extended attribute that marks a file as a temporary output this program created; its value
// is the file's temporary name. Only a file that carries it under that very name is ever removed
// as a leftover. File systems without extended attributes (FAT, ramfs) get no mark, so their
// leftovers stay where they are.
inline constexpr const char* kTemporaryOutputMark = "user.quarvix.temporary";

// Whether `name` has the shape of a temporary output's file name.
bool IsTemporaryOutputName(const std::string& name);

class TemporaryOutput {
 public:
  // `suffix` ends the temporary name (and should end the final one): ".mp4" for videos.
  explicit TemporaryOutput(std::filesystem::path folder,
                           std::string suffix = kTemporaryOutputSuffix);
  // Removes the file unless it was published.
  ~TemporaryOutput();
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Creates the file (O_CREAT | O_EXCL | O_NOFOLLOW) under a fresh name, locks it and marks it
  // (where the file system can). 0, or the errno of the failure.
  int Create();
  bool Created() const { return fd_ >= 0; }
  // The open descriptor; the caller writes through it but never closes it.
  int fd() const { return fd_; }
  const std::filesystem::path& folder() const { return folder_; }
  // Empty until Create succeeded.
  const std::filesystem::path& path() const { return path_; }

  // False once the file (or its folder) was deleted while it was being written.
  bool StillThere() const;
  // Sets the modification time on the descriptor (access time left alone). 0 or errno.
  int SetModificationTime(std::time_t time);
  // Gives the file the name `name` in the output folder unless that name exists (as a file,
  // folder or link). 0 on success (the file is then no longer temporary and no longer marked);
  // EEXIST when the name is taken; another errno when the rename failed.
  int Publish(const std::string& name);
  // Keeps the file under its temporary name as a finished file, without the mark, when no name
  // could be given to it: it is then never removed, neither here nor as a leftover. False when
  // the file is gone.
  bool KeepUnderTemporaryName();
  // The final path after Publish.
  const std::filesystem::path& publishedPath() const { return published_; }
  // Removes the file if it was created and not published; true when a file was removed.
  bool Discard();

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::filesystem::path published_;
  std::string suffix_;
  std::string name_;
  int fd_ = -1;
  int folderFd_ = -1;
  bool marked_ = false;
};

// Removes the temporary outputs in `folder` that this program made and no running program writes
// any more (left by a program that was killed): a regular file of a temporary output's name, not
// locked, carrying the mark under that name, and none of the files in `keep` (the batch's inputs,
// compared by device and inode). Gives the paths removed.
std::vector<std::filesystem::path> RemoveAbandonedOutputs(
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& keep = {});

}  // namespace quarvix
