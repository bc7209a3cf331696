// The hardware probes a front end shows the user, started as early as possible.
#pragma once

#include "engine/back_ends.h"

namespace quarvix {

// Starts the back-end table's probes off the caller's thread and gives the table with their
// kept answers.
BackEndProbes StartHardwareProbes();

}  // namespace quarvix
