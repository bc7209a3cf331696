/*
 * Each run stores its first sample index, start time and delta; its length is the gap to the next
 * run's first index, or to size_ for the last run. Lookups binary-search the runs, by index for
 * operator[] and by start time for LastAtOrBefore.
 */
#include "mp4/decode_times.h"

#include <algorithm>

namespace quarvix {

void DecodeTimes::Clear() {
  runs_.clear();
  size_ = 0;
}

void DecodeTimes::AddRun(int64_t start, uint64_t count, int64_t delta) {
  if (count == 0) return;
  // A run that goes on where the last one ends at the same pace is the same run.
  if (!runs_.empty()) {
    const Run& last = runs_.back();
    const uint64_t lastCount = CountOf(last);
    // Example: after AddRun(0, 3, 100), a call to AddRun(300, 2, 100) only raises size_ to 5. A
    // last run of one sample is never extended.
    if (last.delta == delta && lastCount > 1 &&
        last.start + static_cast<int64_t>(lastCount) * delta == start) {
      size_ += count;
      return;
    }
  }
  runs_.push_back(Run{size_, start, delta});
  size_ += count;
}

uint64_t DecodeTimes::CountOf(const Run& run) const {
  const size_t i = static_cast<size_t>(&run - runs_.data());
  return (i + 1 < runs_.size() ? runs_[i + 1].first : size_) - run.first;
}

const DecodeTimes::Run& DecodeTimes::RunOf(uint64_t n) const {
  const auto next =
      std::upper_bound(runs_.begin(), runs_.end(), n,
                       [](uint64_t index, const Run& run) { return index < run.first; });
  return *(next - 1);
}

int64_t DecodeTimes::operator[](uint64_t n) const {
  const Run& run = RunOf(n);
  return run.start + static_cast<int64_t>(n - run.first) * run.delta;
}

uint64_t DecodeTimes::LastAtOrBefore(int64_t time) const {
  if (runs_.empty() || time < runs_.front().start) return 0;
  // Times never go back, so the runs are ordered by their start.
  const auto next = std::upper_bound(runs_.begin(), runs_.end(), time,
                                     [](int64_t t, const Run& run) { return t < run.start; });
  const Run& run = *(next - 1);
  const uint64_t count = CountOf(run);
  // With a delta of zero or less, no sample of the run is later than its start, so the run's last
  // sample is the answer.
  if (run.delta <= 0) return run.first + count - 1;
  // time is at least run.start here, so step is not negative. With start 0, delta 100 and time 250
  // it gives sample 2, capped at the run's last sample.
  const uint64_t step = static_cast<uint64_t>((time - run.start) / run.delta);
  return run.first + std::min(step, count - 1);
}

}  // namespace quarvix
