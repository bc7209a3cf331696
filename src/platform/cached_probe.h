// A hardware probe's answer kept for the life of the process once it says "available". "Not
// available" is not kept: the next caller probes again, so a driver that was busy or loaded
// later is still found.
#pragma once

#include <functional>
#include <mutex>

namespace quarvix {

class CachedProbe {
 public:
  // The kept answer, or else the answer of `probe` (0 = not available), kept when not 0.
  // Callers on other threads wait for a probe under way instead of probing beside it.
  int Get(const std::function<int()>& probe);

 private:
  std::mutex mutex_;
  int answer_ = 0;
};

}  // namespace quarvix
