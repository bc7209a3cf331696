/*
 * Builds a JobState and returns it only when its frame pool allocates; otherwise the state is
 * dropped and null is returned.
 */
#include "session/job_objects.h"

namespace quarvix {

std::unique_ptr<JobState> NewJobState() {
  auto state = std::make_unique<JobState>();
  if (!state->pool.Allocate()) return nullptr;
  return state;
}

}  // namespace quarvix
