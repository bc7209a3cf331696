// The Preferences dialog on what the QuickSync probe finds through the dispatcher this program
// loads (the runtime emulator on its library path): a runtime that opens a hardware session,
// and one that refuses every session.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <string>

#include "app/gui_test.h"
#include "dialogs/preferences_dialog.h"
#include "mfx_emulator.h"
#include "quicksync/mfx_dispatcher.h"
#include "quicksync/probe_quick_sync.h"

namespace quarvix::test {
namespace {

TEST(QuickSyncPreferences, TheHardwareGroupNamesQuickSyncOnlyWhereASessionOpens) {
  MfxEmulator emulator;
  const struct {
    const char* config;
    const char* caption;
    const char* row;  // how the QuickSync line starts
  } kRuntimes[] = {{"", "Intel QuickSync Acceleration",
                    "Intel QuickSync: decodes and encodes: hardware session, API 1.35, "},
                   {"session-refused", "No Hardware Acceleration",
                    "Intel QuickSync: not available: the Media SDK dispatcher ("}};
  for (const auto& runtime : kRuntimes) {
    SCOPED_TRACE(runtime.config);
    emulator.Configure(runtime.config);
    AppSettings settings;
    ResetSettings(settings);
    settings.hwDecode = 1;
    settings.hwEncode = 1;
    PreferencesDialog dialog(
        settings,
        BackEndProbes{.answer =
                          [](const BackEnd& row) {
                            return row.vendor == AccelVendor::kQuickSync
                                       ? ProbeQuickSyncDevice(kMfxDispatcherName)
                                       : DeviceFinding{};
                          }},
        [](int) {});
    dialog.show();
    auto* group = FindControl<QGroupBox>(&dialog, 1065);
    auto* decode = FindControl<QCheckBox>(&dialog, 1082);
    auto* encode = FindControl<QCheckBox>(&dialog, 1085);
    auto* list = FindControl<QListWidget>(&dialog, PreferencesDialog::kBackEndList);
    ASSERT_TRUE(group && decode && encode && list);
    EXPECT_EQ(group->title().toStdString(), runtime.caption);
    EXPECT_EQ(list->findItems(QString::fromUtf8(runtime.row), Qt::MatchStartsWith).size(), 1)
        << runtime.row;
    // The wish stays the user's on either machine.
    for (QCheckBox* box : {decode, encode}) {
      EXPECT_TRUE(box->isEnabled());
      EXPECT_TRUE(box->isChecked());
    }
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

}  // namespace
}  // namespace quarvix::test
