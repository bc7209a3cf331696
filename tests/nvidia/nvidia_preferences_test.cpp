// The Preferences dialog on what the capability probe finds on the driver emulator's three
// configurations: no usable GPU, decoding only, decoding and encoding.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <string>

#include "app/gui_test.h"
#include "dialogs/preferences_dialog.h"
#include "nvidia/gpu_caps.h"
#include "nvidia_emulator.h"

namespace quarvix::test {
namespace {

// The table gives, for each emulator configuration, the caption the hardware group must show and
// how the NVIDIA row in the back-end list must start. The first row ends in ", " because more text
// follows it, which is why the match at 54 is a prefix match.
TEST(NvidiaPreferences, TheHardwareGroupShowsWhatTheEmulatedGpuCanDoAndKeepsTheWish) {
  NvidiaEmulator emulator;
  const struct {
    const char* config;
    const char* caption;
    const char* row;  // how the NVIDIA line starts
  } kGpus[] = {{"devices:2.1", "No Hardware Acceleration",
                "NVIDIA: not available: Emulated GPU 2.1 (compute capability 2.1) is older than "
                "NVDEC (3.0 or newer), CUDA driver 11.4, "},
               {"session-refused", "NVIDIA GPU Acceleration",
                "NVIDIA: decodes (no encoding): Emulated GPU 7.5 (compute capability 7.5)"},
               {"", "NVIDIA GPU Acceleration",
                "NVIDIA: decodes and encodes: Emulated GPU 7.5 (compute capability 7.5)"}};
  for (const auto& gpu : kGpus) {
    SCOPED_TRACE(gpu.config);
    // Configuring the same emulator again switches to the next case; the empty configuration is
    // the one whose GPU both decodes and encodes.
    emulator.Configure(gpu.config);
    const DeviceFinding found = ProbeNvidia(NvidiaEmulator::Paths());
    AppSettings settings;
    ResetSettings(settings);
    // Both wishes are set before the dialog opens. Each case, even one with no usable GPU, expects
    // both boxes still enabled and ticked.
    settings.hwDecode = 1;
    settings.hwEncode = 1;
    PreferencesDialog dialog(
        settings,
        BackEndProbes{.answer =
                          [&found](const BackEnd& row) {
                            // Only the NVIDIA back end gets the probe's finding; every other row
                            // gets a default DeviceFinding.
                            return row.vendor == AccelVendor::kNvidia ? found : DeviceFinding{};
                          }},
        [](int) {});
    dialog.show();
    auto* group = FindControl<QGroupBox>(&dialog, 1065);
    auto* decode = FindControl<QCheckBox>(&dialog, 1082);
    auto* encode = FindControl<QCheckBox>(&dialog, 1085);
    auto* list = FindControl<QListWidget>(&dialog, PreferencesDialog::kBackEndList);
    // An ASSERT failure returns from the whole test, so the remaining configurations are skipped
    // too.
    ASSERT_TRUE(group && decode && encode && list);
    EXPECT_EQ(group->title().toStdString(), gpu.caption);
    // Exactly one row may start with the expected text.
    EXPECT_EQ(list->findItems(QString::fromUtf8(gpu.row), Qt::MatchStartsWith).size(), 1)
        << gpu.row;
    for (QCheckBox* box : {decode, encode}) {
      EXPECT_TRUE(box->isEnabled());
      EXPECT_TRUE(box->isChecked());
    }
    // The emulator's "live" counter must be back at zero once the probe and the dialog are done;
    // its report is printed on failure.
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

}  // namespace
}  // namespace quarvix::test
