/*
 * Maps the --accel name onto the settings' acceleration mode and warns when no hardware box is
 * set.
 */
#include "cli/accel_choice.h"

#include "engine/back_ends.h"
#include "settings/app_settings.h"

namespace quarvix::cli {

std::vector<std::string> ChooseAccel(StampSetup& setup) {
  AppSettings& s = setup.settings;
  const BackEnd* row = setup.accel.empty() ? nullptr : BackEndNamed(setup.accel);
  // An empty or unknown --accel name leaves the settings untouched and gives no lines.
  if (!row) return {};
  if (row->vendor == AccelVendor::kSoftware) {
    s.accelMode = kAccelNone;
    s.hwDecode = 0;
    s.hwEncode = 0;
    return {};
  }
  // Every vendor other than software and Nvidia is given the Quick Sync mode.
  s.accelMode = row->vendor == AccelVendor::kNvidia ? kAccelNvidia : kAccelQuickSync;
  if (s.hwDecode || s.hwEncode) return {};
  return {"cli: --accel " + setup.accel +
          " without --hw-decode or --hw-encode leaves the GPU idle; stamping in software\n"};
}

}  // namespace quarvix::cli
