// The Preferences dialog: the back ends and what their probes found, the hardware wish kept as
// given, the consistency rules, the clamps and presets, and that only OK after a change writes
// the settings.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QtTest/QTest>
#include <cstring>

#include "app/gui_test.h"
#include "dialogs/preferences_dialog.h"

namespace quarvix::test {
namespace {

// Opens the Preferences dialog on reset AppSettings with fake back end probes, changes its
// controls as a user would, and checks both the texts it shows and what accept or reject leave in
// the settings. Open builds the probe answers from two parameters, so each test picks the machine
// it runs on. Type and the hand-emitted activated and textEdited signals stand in for user
// editing, since setting a value from code does not raise those signals. BackEnds joins the back
// end list's lines; the last line is the outcome for the current wish. The help calls the dialog
// makes are collected in help.
class PreferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(settings); }

  // A machine whose NVIDIA probe answers `gpuCaps` and whose QuickSync probe finds a session or
  // not.
  std::unique_ptr<PreferencesDialog> Open(int gpuCaps = 0, bool quickSync = false) {
    // Called for each back end row. The NVIDIA row gets gpuCaps when it is nonzero, and every
    // other row gets the QuickSync answer: decoding and encoding, or nothing. A zero caps comes
    // with the reason text that the NVIDIA line is expected to show.
    const auto answer = [gpuCaps, quickSync](const BackEnd& row) {
      if (row.vendor == AccelVendor::kNvidia)
        return gpuCaps
                   ? DeviceFinding{.caps = gpuCaps, .detail = "GeForce GTX 1080"}
                   : DeviceFinding{.detail = "no NVIDIA driver library (libcuda.so.1) was found"};
      return quickSync ? DeviceFinding{.caps = kGpuDecode | kGpuEncode, .detail = "API 1.35"}
                       : DeviceFinding{.detail = "no Media SDK dispatcher (libmfx.so.1) was found"};
    };
    // The help callback captures this, so the dialog depends on the fixture staying alive; the
    // dialog is returned owned by a unique_ptr.
    auto dialog =
        std::make_unique<PreferencesDialog>(settings, BackEndProbes{.answer = answer},
                                            [this](int context) { help.push_back(context); });
    // Shown, so that focus, enabling and visibility checks behave as they would on screen.
    dialog->show();
    return dialog;
  }
  template <typename W>
  W* Get(PreferencesDialog& dialog, int id) {
    W* widget = FindControl<W>(&dialog, id);
    EXPECT_NE(widget, nullptr) << id;
    return widget;
  }
  // Types `text` into an edit and leaves it.
  void Type(PreferencesDialog& dialog, int id, const QString& text) {
    auto* edit = Get<QLineEdit>(dialog, id);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    // keyClicks does not move focus away, so editingFinished is emitted by hand to run the
    // dialog's handling for leaving an edit.
    Q_EMIT edit->editingFinished();
  }

  // Returns the list's items one per line, in list order.
  QString BackEnds(PreferencesDialog& dialog) {
    auto* list = Get<QListWidget>(dialog, PreferencesDialog::kBackEndList);
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines.join(QLatin1Char('\n'));
  }

  AppSettings settings;
  std::vector<int> help;
};

TEST_F(PreferenceTest, TheHardwareGroupListsTheBackEndsAndKeepsTheWishOnAnyMachine) {
  // caps is what the NVIDIA probe reports. The table expects 4 to read as decoding only and 12 as
  // decoding and encoding, with the outcome line giving what the machine makes of a wish for both.
  const struct {
    int caps;
    bool quickSync;
    const char* caption;
    const char* nvidia;  // the NVIDIA row's line starts so
    const char* quickSyncRow;
    const char* outcome;  // what this machine makes of decoding and encoding
  } kMachines[] = {
      {0, false, "No Hardware Acceleration",
       "NVIDIA: not available: no NVIDIA driver library (libcuda.so.1) was found; takes H.264",
       "Intel QuickSync: not available: no Media SDK dispatcher (libmfx.so.1) was found",
       "hardware decoding and encoding was chosen but no NVIDIA device or Intel QuickSync device "
       "was found; using software."},
      {4, false, "NVIDIA GPU Acceleration", "NVIDIA: decodes (no encoding): GeForce GTX 1080",
       "Intel QuickSync: not available",
       "NVIDIA decoding and encoding was chosen but the NVIDIA device cannot encode here; "
       "encoding in software."},
      {12, false, "NVIDIA GPU Acceleration", "NVIDIA: decodes and encodes: GeForce GTX 1080",
       "Intel QuickSync: not available", "Decoding: NVIDIA; encoding: NVIDIA."},
      {0, true, "Intel QuickSync Acceleration", "NVIDIA: not available",
       "Intel QuickSync: decodes and encodes: API 1.35",
       "Decoding: Intel QuickSync; encoding: Intel QuickSync."},
      {4, true, "NVIDIA GPU Acceleration", "NVIDIA: decodes (no encoding)",
       "Intel QuickSync: decodes and encodes",
       "NVIDIA decoding and encoding was chosen but the NVIDIA device cannot encode here; "
       "encoding in software."}};
  for (const auto& machine : kMachines) {
    SCOPED_TRACE(std::string(machine.caption) + " caps " + std::to_string(machine.caps));
    // Each machine starts from reset settings with both hardware wishes on.
    ResetSettings(settings);
    settings.hwDecode = 1;
    settings.hwEncode = 1;
    auto dialog = Open(machine.caps, machine.quickSync);
    EXPECT_EQ(Get<QGroupBox>(*dialog, 1065)->title(), machine.caption);
    const QStringList lines = BackEnds(*dialog).split(QLatin1Char('\n'));
    // Software, NVIDIA, QuickSync, then the outcome line; if the count differs, the whole list is
    // printed.
    ASSERT_EQ(lines.size(), 4) << BackEnds(*dialog).toStdString();
    EXPECT_TRUE(
        lines[0].startsWith("software: available: libavcodec and libx264, always; takes "
                            "H.264, 8-bit 4:2:0"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(machine.nvidia)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(machine.quickSyncRow)) << lines[2].toStdString();
    EXPECT_EQ(lines[3], machine.outcome);
    // The wish can be set on any machine: the table meets it at each run.
    for (int id : {1082, 1085}) {
      // Both boxes stay enabled and checked, even where no device was found.
      EXPECT_TRUE(Get<QCheckBox>(*dialog, id)->isEnabled()) << id;
      EXPECT_TRUE(Get<QCheckBox>(*dialog, id)->isChecked()) << id;
    }
    // accept with no control changed leaves the settings untouched.
    dialog->accept();
    EXPECT_EQ(settings.hwEncode, 1);  // nothing was changed, so nothing was written
    // A change writes the wish as it stands, whatever this machine has.
    settings.accelMode = kAccelNvidia;
    dialog = Open(machine.caps, machine.quickSync);
    // Clicking box 1087 counts as a change, so accept writes; the test requires only that the
    // hardware wishes and the mode come back as they were.
    Get<QCheckBox>(*dialog, 1087)->click();
    dialog->accept();
    EXPECT_EQ(settings.hwDecode, 1);
    EXPECT_EQ(settings.hwEncode, 1);
    EXPECT_EQ(settings.accelMode, kAccelNvidia);
  }
}

// The dialog shows what the table makes of the wish as the controls change: NVENC encodes a
// preset size beside the software decoder as beside NVDEC.
TEST_F(PreferenceTest, TheOutcomeFollowsTheWishAndTheOutputSize) {
  // Only encoding is wished, so the first outcome decodes in software.
  settings.hwEncode = 1;
  auto dialog = Open(12);
  auto* decode = Get<QCheckBox>(*dialog, 1082);
  auto* encode = Get<QCheckBox>(*dialog, 1085);
  // The outcome is the last line of the back end list.
  const auto outcome = [&] { return BackEnds(*dialog).split(QLatin1Char('\n')).last(); };
  EXPECT_EQ(outcome(), "Decoding: software; encoding: NVIDIA.");
  decode->click();
  EXPECT_EQ(outcome(), "Decoding: NVIDIA; encoding: NVIDIA.");
  decode->click();
  // Choosing size 7 raises one message box, which is answered with OK here.
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  auto* size = Get<QComboBox>(*dialog, 1079);
  size->setCurrentIndex(7);
  // setCurrentIndex does not emit activated, so the signal is raised by hand as a user's choice
  // would raise it.
  Q_EMIT size->activated(7);
  // With size 7 NVIDIA still encodes, beside the software decoder.
  EXPECT_EQ(outcome(), "Decoding: software; encoding: NVIDIA.");
  encode->click();
  EXPECT_EQ(outcome(), "Decoding: software; encoding: software.");
}

TEST_F(PreferenceTest, EditsAreClampedAndTheBitRateKeepsTheSliderAndTheEditTogether) {
  auto dialog = Open();
  // Typed bit rates are held in tenths and clamped: 25.04 rounds to 250 and shows as 25, 0.5 rises
  // to the floor of 20, 200 falls to the ceiling of 1500, and 12.34 keeps one decimal as 123.
  const struct {
    const char* typed;
    int tenths;
    const char* shown;
  } kRates[] = {
      {"25.04", 250, "25"}, {"0.5", 20, "2"}, {"200", 1500, "150"}, {"12.34", 123, "12.3"}};
  for (const auto& rate : kRates) {
    Type(*dialog, 1081, rate.typed);
    EXPECT_EQ(Get<QSlider>(*dialog, 1080)->value(), rate.tenths) << rate.typed;
    EXPECT_EQ(Get<QLineEdit>(*dialog, 1081)->text(), rate.shown) << rate.typed;
  }
  // Values past the allowed range are replaced by its end when the edit is left: 150 becomes 99
  // and -75 becomes -59.
  Type(*dialog, 1048, "150");
  EXPECT_EQ(Get<QLineEdit>(*dialog, 1048)->text(), "99");
  Type(*dialog, 1043, "-75");
  EXPECT_EQ(Get<QLineEdit>(*dialog, 1043)->text(), "-59");
  // The speed-up factor is clamped at every keystroke.
  Get<QCheckBox>(*dialog, 1093)->click();
  auto* factor = Get<QLineEdit>(*dialog, 1094);
  factor->selectAll();
  QTest::keyClicks(factor, "1");
  // Typing 1 yields 2 at once, without leaving the edit, so the smallest factor kept is 2.
  EXPECT_EQ(factor->text(), "2");

  // Two answers are ready but only one box appears: size 4 sets the rate edit to 15 without a box,
  // and size 7 sets the slider to 200 and warns.
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::Ok});
  auto* size = Get<QComboBox>(*dialog, 1079);
  size->setCurrentIndex(4);
  Q_EMIT size->activated(4);
  EXPECT_EQ(Get<QLineEdit>(*dialog, 1081)->text(), "15");
  size->setCurrentIndex(7);
  Q_EMIT size->activated(7);
  EXPECT_EQ(Get<QSlider>(*dialog, 1080)->value(), 200);
  EXPECT_EQ(answers->Texts().size(), 1);
  EXPECT_TRUE(answers->Texts().value(0).startsWith("When you select to output the native"));

  dialog->accept();
  // Every change above reaches the settings only at accept.
  EXPECT_EQ(settings.adjustYears, 99);
  EXPECT_EQ(settings.adjustSeconds, -59);
  EXPECT_EQ(settings.speedUp, 1);
  EXPECT_EQ(settings.speedUpFactor, 2);
  EXPECT_EQ(settings.outputSizeIndex, 7);
  EXPECT_EQ(settings.bitrateTenths, 200);
}

TEST_F(PreferenceTest, OnlyOkAfterAChangeWritesTheSettings) {
  // A copy taken before any dialog opens, compared byte for byte after each close.
  const AppSettings before = settings;
  auto dialog = Open();
  dialog->accept();
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof before), 0);

  dialog = Open();
  // A change followed by reject must still leave every byte as it was.
  Get<QComboBox>(*dialog, 1039)->setCurrentIndex(12);
  Q_EMIT Get<QComboBox>(*dialog, 1039)->activated(12);
  dialog->reject();
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof before), 0);

  // A rename pattern of 100 characters or more is cut to 99, with a warning.
  dialog = Open();
  // Checking 1075 enables the pattern edit 1076.
  Get<QCheckBox>(*dialog, 1075)->click();
  EXPECT_TRUE(Get<QLineEdit>(*dialog, 1076)->isEnabled());
  Get<QLineEdit>(*dialog, 1076)->setText(QString(120, 'r'));
  // setText does not emit textEdited, so it is emitted by hand to mark the text as edited by the
  // user.
  Q_EMIT Get<QLineEdit>(*dialog, 1076)->textEdited(QString(120, 'r'));
  // The warning comes at accept, when the 120 characters are cut to 99.
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  dialog->accept();
  EXPECT_EQ(answers->Texts(), QStringList({"Custom format length too long, truncated."}));
  EXPECT_EQ(FieldText(settings.renamePattern), std::string(99, 'r'));
  // The checked box is stored as renameOutput 1.
  EXPECT_EQ(settings.renameOutput, 1);
}

TEST_F(PreferenceTest, AnEditWithoutANumberKeepsTheDialogOpen) {
  auto dialog = Open();
  // A text with no number is refused at accept with one box, and nothing is written.
  Get<QLineEdit>(*dialog, 1041)->setText("six");
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  dialog->accept();
  EXPECT_EQ(answers->Texts(), QStringList({"Please enter an integer."}));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(settings.adjustHours, 0);
}

TEST_F(PreferenceTest, HelpAsksForTheDialogsTopic) {
  auto dialog = Open();
  // Walks every button and clicks the one whose controlId property is 9, the id that the other
  // dialog tests press for help.
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
    if (button->property("controlId").toInt() == 9) button->click();
  EXPECT_EQ(help, std::vector<int>{0x2009D});
}

}  // namespace
}  // namespace quarvix::test
