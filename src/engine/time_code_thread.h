// The job's first worker: checks and parses the input file and publishes its frame count, or
// logs why the file cannot be stamped.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Thread body; the exit code is the file check's result (0 success), so any failure makes the
// job skip the file.
uint32_t TimeCodeThread(StampJob& job);

}  // namespace quarvix
