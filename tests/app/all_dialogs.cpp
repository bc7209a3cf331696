#include "app/all_dialogs.h"

#include "dialogs/about_dlg.h"
#include "dialogs/control_tooltips.h"
#include "dialogs/custom_format_dlg.h"
#include "dialogs/duration_dlg.h"
#include "dialogs/font_attributes_dlg.h"
#include "dialogs/preference.h"
#include "dialogs/zelo_about_utc.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

namespace quarvix::test {

AllDialogs::AllDialogs(QWidget* parent) {
  ResetSettings(settings_);
  placement_ = AnchorOf(settings_, 0);
  const auto help = [](int) {};
  // NVIDIA decoding and encoding, so that the hardware group shows its choices enabled.
  const BackEndProbes probes{.gpuCaps = [] { return 12; }, .quickSync = [] { return false; }};
  using namespace window_template;
  cases_ = {
      {"preferences", kPreferences,
       [=, this] { return std::make_unique<CPreference>(settings_, probes, help, parent); }},
      {"font_attributes", kFontAttributes,
       [=, this] {
         return std::make_unique<CZeloBrightness>(settings_.dateStamp, help, parent, &placement_);
       }},
      {"duration", kDuration,
       [=, this] { return std::make_unique<CZeloDuration>(settings_.timeStamp, help, parent); }},
      {"custom_format", kCustomFormat,
       [=, this] {
         return std::make_unique<CZeloFormat>(settings_.dateStamp, true, settings_.language, help,
                                              parent);
       }},
      {"about", kAbout, [=] { return std::make_unique<CAboutDlg>(parent); }},
      {"about_utc", kAboutUtc,
       [=, this] {
         return std::make_unique<CZeloaboutUTC>(noticeOff_, DefaultZoneChoice(), parent);
       }},
  };
}

}  // namespace quarvix::test
