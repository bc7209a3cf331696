// The job objects a front end runs its batches and previews on.
#pragma once

#include <memory>

#include "pipeline/job_state.h"

namespace quarvix {

// A JobState with its frame pool ready; its picture buffers come with the pictures. Null when
// the pool cannot be readied.
std::unique_ptr<JobState> NewJobState();

}  // namespace quarvix
