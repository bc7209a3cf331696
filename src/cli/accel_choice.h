// --accel and --hw-decode/--hw-encode set the back-end wish as Preferences does; the back-end
// table meets it at the run, as far as this machine can.
#pragma once

#include <string>
#include <vector>

#include "cli/stamp_options.h"

namespace quarvix::cli {

// Puts --accel into the settings' wish (software clears the hardware boxes, a vendor names
// whose hardware to use). Lines for the log about a choice that asks for nothing.
std::vector<std::string> ChooseAccel(StampSetup& setup);

}  // namespace quarvix::cli
