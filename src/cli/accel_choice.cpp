#include "cli/accel_choice.h"

#include "nvidia/gpu_caps.h"
#include "quicksync/probe_quick_sync.h"
#include "settings/app_settings.h"

namespace quarvix::cli {

std::vector<std::string> ChooseAccel(StampSetup& setup) {
  AppSettings& s = setup.settings;
  const auto software = [&s] {
    s.accelMode = kAccelNone;
    s.hwDecode = 0;
    s.hwEncode = 0;
  };
  if (setup.accel == "software" || (!s.hwDecode && !s.hwEncode)) {
    software();
    if (setup.accel.empty() || setup.accel == "software") return {};
    return {"cli: --accel " + setup.accel +
            " without --hw-decode or --hw-encode leaves the GPU idle; stamping in software\n"};
  }
  std::string probeNote;
  const int caps = setup.accel == "quicksync" ? 0 : GpuCaps([&probeNote](const std::string& line) {
    if (probeNote.empty()) probeNote = line.substr(0, line.find('\n'));
  });
  // NVIDIA comes first when both are present, as at load.
  if (setup.accel == "quicksync" || (setup.accel.empty() && caps == 0)) {
    if (ProbeQuickSync()) {
      s.accelMode = kAccelQuickSync;
      return {};
    }
    if (setup.accel == "quicksync") {
      software();
      return {
          "cli: Intel QuickSync is not available here (the Media SDK opens no hardware "
          "session); stamping in software\n"};
    }
  }
  if (caps == 0) {
    software();
    return {"cli: no usable NVIDIA GPU" + (probeNote.empty() ? "" : " (" + probeNote + ")") +
            (setup.accel.empty() ? " and no Intel QuickSync" : "") + "; stamping in software\n"};
  }
  s.accelMode = kAccelNvidia;
  if (s.hwEncode && (caps & kGpuEncode) == 0) {
    s.hwEncode = 0;
    return {"cli: the NVIDIA GPU cannot open an encode session; encoding in software\n"};
  }
  return {};
}

}  // namespace quarvix::cli
