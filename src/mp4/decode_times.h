// The decode time of every sample of the video track, kept as the runs of equal durations that
// the time-to-sample table states: its memory follows the table the file really holds, never
// the number of samples it claims.
#pragma once

#include <cstdint>
#include <vector>

namespace quarvix {

class DecodeTimes {
 public:
  void Clear();
  // Appends `count` samples, the first at `start`, each `delta` after the one before.
  void AddRun(int64_t start, uint64_t count, int64_t delta);

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The time of sample n (below size()).
  int64_t operator[](uint64_t n) const;
  int64_t back() const { return (*this)[size_ - 1]; }
  // The last sample whose time is not later than `time`; 0 when none is.
  uint64_t LastAtOrBefore(int64_t time) const;

 private:
  struct Run {
    uint64_t first;  // index of its first sample
    int64_t start;
    int64_t delta;
  };
  const Run& RunOf(uint64_t n) const;
  uint64_t CountOf(const Run& run) const;

  std::vector<Run> runs_;
  uint64_t size_ = 0;
};

}  // namespace quarvix
