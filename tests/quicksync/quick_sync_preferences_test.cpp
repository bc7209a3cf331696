// The Preferences dialog on what the QuickSync probe finds through the dispatcher this program
// loads (the runtime emulator on its library path): a runtime that opens a hardware session,
// and one that refuses every session.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>

#include "app/gui_test.h"
#include "dialogs/preferences_dialog.h"
#include "mfx_emulator.h"
#include "quicksync/mfx_dispatcher.h"
#include "quicksync/probe_quick_sync.h"

namespace quarvix::test {
namespace {

TEST(QuickSyncPreferences, TheHardwareGroupOffersQuickSyncOnlyWhereASessionOpens) {
  MfxEmulator emulator;
  const struct {
    const char* config;
    const char* caption;
    bool offered;
  } kRuntimes[] = {{"", "Intel QuickSync Acceleration", true},
                   {"session-refused", "No Hardware Acceleration", false}};
  for (const auto& runtime : kRuntimes) {
    SCOPED_TRACE(runtime.config);
    emulator.Configure(runtime.config);
    AppSettings settings;
    ResetSettings(settings);
    settings.hwDecode = 1;
    settings.hwEncode = 1;
    PreferencesDialog dialog(
        settings,
        BackEndProbes{[] { return 0; }, [] { return ProbeQuickSyncFrom(kMfxDispatcherName); }},
        [](int) {});
    dialog.show();
    auto* group = FindControl<QGroupBox>(&dialog, 1065);
    auto* decode = FindControl<QCheckBox>(&dialog, 1082);
    auto* encode = FindControl<QCheckBox>(&dialog, 1085);
    ASSERT_TRUE(group && decode && encode);
    EXPECT_EQ(group->title().toStdString(), runtime.caption);
    for (QCheckBox* box : {decode, encode}) {
      EXPECT_EQ(box->isEnabled(), runtime.offered);
      EXPECT_EQ(box->isChecked(), runtime.offered);
    }
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

}  // namespace
}  // namespace quarvix::test
