// The hardware probes a front end shows the user, started as early as possible.
#pragma once

#include "platform/hardware_caps.h"

namespace quarvix {

// Starts the back-end table's probes off the caller's thread and gives their cached answers.
BackEndProbes StartHardwareProbes();

}  // namespace quarvix
