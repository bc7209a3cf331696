// libFuzzer target: the whole file check (scan, movie-box walk, track index) on arbitrary bytes,
// then the queries that later stages run on what it accepted.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"

namespace {

// The input lives in an anonymous memory file, so nothing touches the disk.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-input", 0)) {
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void Query(const quarvix::Mp4File& mp4) {
  const uint32_t frames = mp4.FrameCount();
  for (uint32_t n : {0u, frames / 2, frames - 1, frames, frames + 7}) {
    mp4.LocateSample(n);
    mp4.IsKeyFrame(n);
    mp4.NextKeyFrameAtOrAfter(n);
    for (uint32_t k : {1u, 10u, 100u}) {
      mp4.KeyFrameForward(n, k);
      mp4.KeyFrameBackward(n, k);
    }
    quarvix::TimeCode time;
    uint32_t timescale = 0;
    uint32_t duration = 0;
    mp4.GetFrameTimeCode(n, {-99, -11, -16, -23, -59, -59}, time, timescale, duration);
    mp4.GetFrameTimeCode(n, {99, 11, 16, 23, 59, 59}, time, timescale, duration);
  }
  mp4.VideoRotation();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quarvix::Mp4File mp4;
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  std::string message;
  if (quarvix::CheckVideoFile(mp4, file.path(), quarvix::kJobLoad, 0, message) == quarvix::kCheckOk)
    Query(mp4);
  return 0;
}
