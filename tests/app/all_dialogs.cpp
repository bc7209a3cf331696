/*
 * Builds one factory per dialog, each tagged with a name and window template, so a test can make
 * every dialog fresh and check them all alike. Each factory builds its dialog on this object's own
 * settings_, placement_ or noticeOff_, so the object must outlive every dialog made, which is why
 * it cannot be copied.
 */
#include "app/all_dialogs.h"

#include "dialogs/about_dialog.h"
#include "dialogs/control_tooltips.h"
#include "dialogs/custom_format_dialog.h"
#include "dialogs/duration_dialog.h"
#include "dialogs/font_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/utc_notice.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

namespace quarvix::test {

AllDialogs::AllDialogs(QWidget* parent) {
  ResetSettings(settings_);
  placement_ = AnchorOf(settings_, 0);
  // Help requests from any dialog are ignored, so no help window opens during a test.
  const auto help = [](int) {};
  // NVIDIA decoding and encoding, so that the hardware group names a device.
  const BackEndProbes probes{.answer = [](const BackEnd& row) {
    return row.vendor == AccelVendor::kNvidia
               ? DeviceFinding{.caps = kGpuDecode | kGpuEncode, .detail = "GeForce GTX 1080"}
               : DeviceFinding{};
  }};
  using namespace window_template;
  // The lambdas copy parent, help and probes, so a later call still has them after the constructor
  // returns.
  cases_ = {
      {"preferences", kPreferences,
       [=, this] { return std::make_unique<PreferencesDialog>(settings_, probes, help, parent); }},
      {"font_attributes", kFontAttributes,
       [=, this] {
         return std::make_unique<FontDialog>(settings_.dateStamp, help, parent, &placement_);
       }},
      {"duration", kDuration,
       [=, this] { return std::make_unique<DurationDialog>(settings_.timeStamp, help, parent); }},
      {"custom_format", kCustomFormat,
       [=, this] {
         return std::make_unique<CustomFormatDialog>(settings_.dateStamp, true, settings_.language,
                                                     help, parent);
       }},
      {"about", kAbout, [=] { return std::make_unique<AboutDialog>(parent); }},
      {"about_utc", kAboutUtc,
       [=, this] { return std::make_unique<UtcNotice>(noticeOff_, DefaultZoneChoice(), parent); }},
  };
}

}  // namespace quarvix::test
