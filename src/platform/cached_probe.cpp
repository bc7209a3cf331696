/*
 * Probes under the mutex until an answer is nonzero, then keeps returning it.
 */
#include "platform/cached_probe.h"

namespace quarvix {

int CachedProbe::Get(const std::function<int()>& probe) {
  std::lock_guard lock(mutex_);
  if (answer_ == 0) answer_ = probe();
  return answer_;
}

}  // namespace quarvix
