// The job objects a front end runs its batches and previews on.
#pragma once

#include <memory>

#include "pipeline/job_state.h"

namespace quarvix {

// A JobState with its frame pool's buffers, or null when the memory for them cannot be had.
std::unique_ptr<JobState> NewJobState();

}  // namespace quarvix
