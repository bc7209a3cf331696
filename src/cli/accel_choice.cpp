#include "cli/accel_choice.h"

#include "settings/app_settings.h"

namespace quarvix::cli {

std::vector<std::string> ChooseAccel(StampSetup& setup) {
  AppSettings& s = setup.settings;
  if (setup.accel == "software") {
    s.accelMode = kAccelNone;
    s.hwDecode = 0;
    s.hwEncode = 0;
    return {};
  }
  if (setup.accel.empty()) return {};
  s.accelMode = setup.accel == "nvidia" ? kAccelNvidia : kAccelQuickSync;
  if (s.hwDecode || s.hwEncode) return {};
  return {"cli: --accel " + setup.accel +
          " without --hw-decode or --hw-encode leaves the GPU idle; stamping in software\n"};
}

}  // namespace quarvix::cli
