// Which back end `stamp` runs on: --accel and --hw-decode/--hw-encode checked against what this
// machine has, as the settings loader and the Preferences dialog check the stored choice.
#pragma once

#include <string>
#include <vector>

#include "cli/stamp_options.h"

namespace quarvix::cli {

// Sets the settings' accelMode, hwDecode and hwEncode to what can run here. A wish that cannot
// be met runs in software; the lines say so, for the log.
std::vector<std::string> ChooseAccel(StampSetup& setup);

}  // namespace quarvix::cli
