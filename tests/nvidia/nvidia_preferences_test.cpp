// The Preferences dialog on what the capability probe finds on the driver emulator's three
// configurations: no usable GPU, decoding only, decoding and encoding.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>

#include "app/gui_test.h"
#include "dialogs/preferences_dialog.h"
#include "nvidia/gpu_caps.h"
#include "nvidia_emulator.h"

namespace quarvix::test {
namespace {

TEST(NvidiaPreferences, TheHardwareGroupShowsWhatTheEmulatedGpuCanDo) {
  NvidiaEmulator emulator;
  const struct {
    const char* config;
    int caps;
    const char* caption;
    bool decodeEnabled, encodeEnabled;  // with decoding ticked
  } kGpus[] = {{"devices:2.1", 0, "No Hardware Acceleration", false, false},
               {"session-refused", kGpuDecode, "NVIDIA GPU Acceleration", true, false},
               {"", kGpuDecode | kGpuEncode, "NVIDIA GPU Acceleration", true, true}};
  for (const auto& gpu : kGpus) {
    SCOPED_TRACE(gpu.config);
    emulator.Configure(gpu.config);
    const int caps = GpuCapsFrom(NvidiaEmulator::Paths());
    EXPECT_EQ(caps, gpu.caps);
    AppSettings settings;
    ResetSettings(settings);
    settings.hwDecode = 1;
    settings.hwEncode = 1;
    PreferencesDialog dialog(settings, BackEndProbes{[caps] { return caps; }, [] { return false; }},
                             [](int) {});
    dialog.show();
    auto* group = FindControl<QGroupBox>(&dialog, 1065);
    auto* decode = FindControl<QCheckBox>(&dialog, 1082);
    auto* encode = FindControl<QCheckBox>(&dialog, 1085);
    ASSERT_TRUE(group && decode && encode);
    EXPECT_EQ(group->title().toStdString(), gpu.caption);
    EXPECT_EQ(decode->isEnabled(), gpu.decodeEnabled);
    EXPECT_EQ(decode->isChecked(), gpu.decodeEnabled);
    EXPECT_EQ(encode->isEnabled(), gpu.encodeEnabled);
    EXPECT_EQ(encode->isChecked(), gpu.encodeEnabled);
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
  }
}

}  // namespace
}  // namespace quarvix::test
