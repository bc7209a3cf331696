// The font attributes and duration dialogs: what they show, the corrections they make, and that
// only OK after a change writes the stamp.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest/QTest>
#include <cstring>

#include "app/gui_test.h"
#include "dialogs/duration_dialog.h"
#include "dialogs/font_dialog.h"

namespace quarvix::test {
namespace {

// Opens the font attributes and duration dialogs on a copy of the reset date stamp, drives their
// controls, and after accept or reject compares the whole stamp byte for byte with the expected
// result through SameStamp. Get finds controls by id. Type replaces an edit's text and leaves it,
// which is when the duration dialog checks and corrects values. Message boxes are answered by
// DialogAnswers, and their collected texts are compared. The fixture keeps original beside stamp
// so each test can tell what changed, and the LogFont helpers are tested on their own for the
// size-to-height and weight conversions.
bool SameStamp(const StampSettings& a, const StampSettings& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename W>
W* Get(QWidget* dialog, int id) {
  W* widget = FindControl<W>(dialog, id);
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// Types `text` into an edit and leaves it.
void Type(QWidget* dialog, int id, const QString& text) {
  auto* edit = Get<QLineEdit>(dialog, id);
  edit->setFocus();
  edit->selectAll();
  // Delete after selectAll empties the edit, so an empty text leaves it empty rather than
  // unchanged.
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  // keyClicks leaves focus where it is, so editingFinished is emitted by hand.
  Q_EMIT edit->editingFinished();
}

// Saves what the dialog looks like when QUARVIX_SCREENSHOTS names a folder.
void Screenshot(QWidget* dialog, const char* name) {
  const QString folder = qEnvironmentVariable("QUARVIX_SCREENSHOTS");
  // Returns before resizing, so ordinary runs leave the dialog's size untouched.
  if (folder.isEmpty()) return;
  dialog->adjustSize();
  dialog->grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

class StampDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings settings;
    ResetSettings(settings);
    stamp = settings.dateStamp;
    // original is the reference for SameStamp; tests that preset fields copy it again.
    original = stamp;
  }

  StampSettings stamp;
  StampSettings original;
  std::vector<int> help;
};

using FontAttributesTest = StampDialogTest;

TEST_F(FontAttributesTest, ShowsTheStampAndWritesNothingWithoutAChange) {
  // Shown percentages are brightness × 100 / 255 cut down to a whole number: 220 gives 86.3, shown
  // as 86%; 20 gives 7.8, shown as 7%; 254 gives 99.6, shown as 99%. Transparency is shown as it
  // is. Rotations 0, 180 and 270 check radios 1092, 1090 and 1091.
  const struct {
    int font, outline, transparency, rotation;
    const char *fontText, *outlineText, *transparencyText;
    int checkedRadio;
  } kCases[] = {{220, 20, 0, 0, "86%", "7%", "0%", 1092},
                {255, 0, 90, 180, "100%", "0%", "90%", 1090},
                {1, 254, 45, 270, "0%", "99%", "45%", 1091}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.font);
    stamp.fontBrightness = c.font;
    stamp.outlineBrightness = c.outline;
    stamp.transparency = c.transparency;
    stamp.rotation = c.rotation;
    original = stamp;
    FontDialog dialog(stamp, [this](int context) { help.push_back(context); });
    dialog.show();
    EXPECT_EQ(Get<QSpinBox>(&dialog, 1071)->text(), c.fontText);
    EXPECT_EQ(Get<QSpinBox>(&dialog, 1072)->text(), c.outlineText);
    EXPECT_EQ(Get<QSpinBox>(&dialog, 1073)->text(), c.transparencyText);
    for (int id : FontDialog::kRotationIds)
      EXPECT_EQ(Get<QRadioButton>(&dialog, id)->isChecked(), id == c.checkedRadio) << id;
    Screenshot(&dialog, "font_attributes");
    // Button 9 asks for help once per case; the three requests are checked after the loop.
    Get<QPushButton>(&dialog, 9)->click();
    dialog.accept();
    // accept with nothing changed reports no modification and leaves every byte.
    EXPECT_FALSE(dialog.Modified());
    EXPECT_TRUE(SameStamp(stamp, original));
  }
  EXPECT_EQ(help, (std::vector<int>(3, 0x200A0)));
}

TEST_F(FontAttributesTest, OkWritesTheChangesAndCancelDropsThem) {
  stamp.outline = 1;
  stamp.outlineBrightness = 20;
  // Cancel runs first and must leave stamp equal to original, so the OK pass starts from the same
  // stamp that the expected values below rest on.
  for (bool ok : {false, true}) {
    FontDialog dialog(stamp, {});
    dialog.show();
    auto* outline = Get<QCheckBox>(&dialog, 1038);
    auto* outlineBrightness = Get<QSlider>(&dialog, 1002);
    EXPECT_TRUE(outlineBrightness->isEnabled());
    outline->click();
    // Unchecking the outline greys its brightness slider without moving it from 20.
    EXPECT_FALSE(outlineBrightness->isEnabled());
    EXPECT_EQ(outlineBrightness->value(), 20);
    // Box 1039 flips uppercase and radio 1089 sets rotation 90, as the expected stamp below shows.
    Get<QCheckBox>(&dialog, 1039)->click();
    Get<QRadioButton>(&dialog, 1089)->click();
    EXPECT_TRUE(Get<QRadioButton>(&dialog, 1089)->isChecked());
    EXPECT_FALSE(Get<QRadioButton>(&dialog, 1092)->isChecked());
    // Clicking the checked radio keeps it checked.
    Get<QRadioButton>(&dialog, 1089)->click();
    EXPECT_TRUE(Get<QRadioButton>(&dialog, 1089)->isChecked());
    auto* transparency = Get<QSlider>(&dialog, 1004);
    transparency->setFocus();
    // End moves the slider to its maximum, shown as 90%.
    QTest::keyClick(transparency, Qt::Key_End);
    EXPECT_EQ(Get<QSpinBox>(&dialog, 1073)->text(), "90%");
    Get<QSlider>(&dialog, 1001)->setValue(128);
    // 128 × 100 / 255 is 50.2, shown as 50%.
    EXPECT_EQ(Get<QSpinBox>(&dialog, 1071)->text(), "50%");
    if (!ok) {
      dialog.reject();
      EXPECT_TRUE(SameStamp(stamp, original));
      continue;
    }
    dialog.accept();
  }
  StampSettings expected = original;
  expected.outline = 0;  // the outline brightness stays
  expected.uppercase = !original.uppercase;
  expected.rotation = 90;
  expected.transparency = 90;
  expected.fontBrightness = 128;
  EXPECT_TRUE(SameStamp(stamp, expected));
}

TEST_F(FontAttributesTest, APercentageTypedMovesItsSliderAndReadsBackTheSame) {
  stamp.outline = 1;
  FontDialog dialog(stamp, {});
  dialog.show();
  // The window must be active so that keys reach the boxes and Tab moves focus on.
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // Typed, then Tab; the slider takes the smallest value that shows as the typed percentage.
  const struct {
    // A typed percentage maps to the smallest brightness that shows it: 219 shows 85% and 220
    // shows 86%, so 86 gives 220; 25 shows 9% and 26 shows 10%, so 10 gives 26; 127 shows 49% and
    // 128 shows 50%, so 50 gives 128.
    int box, slider;
    const char* typed;
    int value;
    const char* shown;
  } kCases[] = {{1071, 1001, "100", 255, "100%"}, {1071, 1001, "86", 220, "86%"},
                {1071, 1001, "0", 0, "0%"},       {1072, 1002, "10", 26, "10%"},
                {1072, 1002, "50", 128, "50%"},   {1073, 1004, "45", 45, "45%"},
                {1073, 1004, "95", 9, "9%"}};  // the 5 is refused: at most 90
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    auto* box = Get<QSpinBox>(&dialog, c.box);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    // Tab leaves the box, which moves the slider and rewrites the box text.
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(Get<QSlider>(&dialog, c.slider)->value(), c.value);
    EXPECT_EQ(box->text(), c.shown);
  }
  // The outline's box goes grey with its slider.
  Get<QCheckBox>(&dialog, 1038)->click();
  EXPECT_FALSE(Get<QSpinBox>(&dialog, 1072)->isEnabled());
  // Typed and confirmed by OK at once.
  auto* font = Get<QSpinBox>(&dialog, 1071);
  font->setFocus();
  font->selectAll();
  QTest::keyClicks(font, QStringLiteral("40"));
  // accept takes the typed 40 without a Tab: 101 shows 39% and 102 shows 40%, so fontBrightness
  // becomes 102.
  dialog.accept();
  EXPECT_EQ(stamp.fontBrightness, 102);
  // The earlier values stay: outline brightness 128 from 50%, transparency 9, and outline off from
  // the click.
  EXPECT_EQ(stamp.outlineBrightness, 128);
  EXPECT_EQ(stamp.transparency, 9);
  EXPECT_EQ(stamp.outline, 0);
}

TEST_F(FontAttributesTest, TheFontChooserMapsToTheFontDescription) {
  // The chooser opens on the stamp's font; its choice replaces face, size, weight and italic.
  QFont seen;
  QFont chosen(QStringLiteral("DejaVu Serif"));
  chosen.setPointSize(12);
  chosen.setWeight(QFont::Normal);
  chosen.setItalic(true);
  // The chooser runs inside the dialog's answer, so it gets answers of its own.
  const auto chooseFont = [](DialogAnswers::Answer answer) {
    return [answer](QDialog* dialog) {
      DialogAnswers chooser({answer});
      Get<QPushButton>(dialog, 1074)->click();
      // The chooser must have been answered before OK is pressed.
      EXPECT_TRUE(chooser.AllAnswered());
      Get<QPushButton>(dialog, 1)->click();
    };
  };
  DialogAnswers answers({chooseFont([&](QDialog* chooser) {
    auto* fonts = qobject_cast<QFontDialog*>(chooser);
    ASSERT_NE(fonts, nullptr);
    seen = fonts->currentFont();
    Screenshot(fonts, "font_chooser");
    fonts->setCurrentFont(chosen);
    fonts->accept();
  })});
  EXPECT_TRUE(EditFontAttributes(nullptr, stamp));
  ASSERT_TRUE(answers.AllAnswered());
  // "Arial" is drawn with its metric twin, and the chooser opens on that.
  EXPECT_EQ(seen.family(), QFontInfo(QFont(QStringLiteral("Arial"))).family());
  // The chooser opens at the stamp's 36 points and bold weight.
  EXPECT_DOUBLE_EQ(seen.pointSizeF(), 36.0);
  EXPECT_EQ(seen.weight(), QFont::Bold);
  EXPECT_EQ(FieldText(stamp.font.lfFaceName), chosen.family().toStdString());
  // 12 points are stored as 120 tenths and as a height of -16, which is 12 × 4 / 3 negated. Weight
  // Normal is stored as 400 and italic as 1, while pitch and family keep the stamp's values.
  EXPECT_EQ(stamp.pointSizeTenths, 120);
  EXPECT_EQ(stamp.font.lfHeight, -16);
  EXPECT_EQ(stamp.font.lfWeight, 400);
  EXPECT_EQ(stamp.font.lfItalic, 1);
  EXPECT_EQ(stamp.font.lfPitchAndFamily, original.font.lfPitchAndFamily);

  // Cancelling the chooser keeps the font but counts as a change.
  const StampSettings before = stamp;
  // Cancelling the chooser still makes EditFontAttributes return true, yet every byte of the stamp
  // stays the same.
  DialogAnswers cancelled({chooseFont([](QDialog* chooser) { chooser->reject(); })});
  EXPECT_TRUE(EditFontAttributes(nullptr, stamp));
  EXPECT_TRUE(SameStamp(stamp, before));
}

TEST(FontDescription, HeightsAndWeightsRoundTrip) {
  const struct {
    int tenths, height;
  } kSizes[] = {{360, -48}, {115, -15}, {75, -10}, {105, -14}, {1, 0}};
  // Heights are pixel sizes at four thirds of a point, negated: 360 tenths is 36 points and 48
  // pixels; 115 tenths gives 15.3, kept as 15; 1 tenth gives 0.13, which becomes 0.
  for (const auto& size : kSizes) EXPECT_EQ(LogFontHeight(size.tenths), size.height) << size.tenths;

  LogFont font{};
  ASSERT_TRUE(SetFieldText(font.lfFaceName, "Liberation Sans"));
  font.lfWeight = 700;
  // Weight 700 maps to Bold and back, and 240 tenths map to a height of -32.
  const QFont qfont = FontFromLogFont(font, 240);
  EXPECT_EQ(qfont.family(), "Liberation Sans");
  EXPECT_EQ(qfont.weight(), QFont::Bold);
  EXPECT_FALSE(qfont.italic());
  LogFont back = font;
  int32_t tenths = 0;
  ASSERT_TRUE(LogFontFromFont(qfont, back, tenths));
  EXPECT_EQ(tenths, 240);
  EXPECT_EQ(back.lfHeight, -32);
  EXPECT_EQ(back.lfWeight, 700);
  // A face longer than the description holds is refused, not cut.
  QFont longName(QString(40, QLatin1Char('F')));
  // A failed conversion leaves back's face name as it was.
  EXPECT_FALSE(LogFontFromFont(longName, back, tenths));
  EXPECT_EQ(FieldText(back.lfFaceName), "Liberation Sans");
}

using DurationTest = StampDialogTest;

TEST_F(DurationTest, TheModeEnablesItsEditsAndTheOptions) {
  DurationDialog dialog(stamp, [this](int context) { help.push_back(context); });
  dialog.show();
  Get<QPushButton>(&dialog, 9)->click();
  EXPECT_EQ(help, std::vector<int>{0x200A1});
  Screenshot(&dialog, "duration");
  // The edits checked against the mode table below, in this order.
  const int edits[] = {1029, 1035, 1025, 1031, 1032};
  // Which of the edits above each mode enables.
  const bool kEnabled[4][5] = {{false, false, false, false, false},
                               {true, true, false, false, false},
                               {false, false, true, false, false},
                               {false, false, false, true, true}};
  // Ends on mode 0 again, to check that leaving a mode disables its edits.
  for (int mode : {0, 1, 2, 3, 0}) {
    SCOPED_TRACE(mode);
    Get<QRadioButton>(&dialog, DurationDialog::kModeIds[mode])->click();
    for (int id : DurationDialog::kModeIds)
      EXPECT_EQ(Get<QRadioButton>(&dialog, id)->isChecked(), id == DurationDialog::kModeIds[mode]);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(Get<QLineEdit>(&dialog, edits[i])->isEnabled(), kEnabled[mode][i]) << edits[i];
    // The fade and delay boxes are enabled in every mode except 0.
    EXPECT_EQ(Get<QCheckBox>(&dialog, 1017)->isEnabled(), mode != 0);
    EXPECT_EQ(Get<QCheckBox>(&dialog, 1018)->isEnabled(), mode != 0);
  }
  // With radio 1039 chosen, the fade edit's enabled state follows the fade box each time the box
  // flips.
  Get<QRadioButton>(&dialog, 1039)->click();
  auto* fade = Get<QCheckBox>(&dialog, 1017);
  EXPECT_EQ(Get<QLineEdit>(&dialog, 1028)->isEnabled(), fade->isChecked());
  fade->click();
  EXPECT_EQ(Get<QLineEdit>(&dialog, 1028)->isEnabled(), fade->isChecked());
  auto* delay = Get<QCheckBox>(&dialog, 1018);
  delay->click();
  EXPECT_EQ(Get<QLineEdit>(&dialog, 1034)->isEnabled(), delay->isChecked());
  // Radio 1037 disables both option edits whatever their boxes say, and accept then stores
  // scheduleMode 0.
  Get<QRadioButton>(&dialog, 1037)->click();
  EXPECT_FALSE(Get<QLineEdit>(&dialog, 1028)->isEnabled());
  EXPECT_FALSE(Get<QLineEdit>(&dialog, 1034)->isEnabled());
  dialog.accept();
  EXPECT_EQ(stamp.scheduleMode, 0);
  // Fade and delay were each clicked once, so both flags are stored inverted.
  EXPECT_EQ(stamp.fadeEnabled, !original.fadeEnabled);
  EXPECT_EQ(stamp.delayEnabled, !original.delayEnabled);
}

TEST_F(DurationTest, LeavingAnEditCorrectsWhatTheScheduleCannotUse) {
  // Each case sets a mode, the three times that limit fades and on times, an edit, a typed text,
  // and the warning and stored value expected; field names the stamp member to read after accept.
  const struct {
    int mode;
    uint32_t sceneOn, periodOn, period;
    int edit;
    const char* typed;
    const char* warning;  // nullptr: the value is kept
    uint32_t StampSettings::*field;
    uint32_t corrected;
  } kCases[] = {
      {1, 3, 3, 60, 1029, "0", "Invalid stamp duration (0 sec)!", &StampSettings::sceneOnSeconds,
       8},
      {1, 3, 3, 60, 1035, "0", nullptr, &StampSettings::sceneThreshold, 0},
      {2, 3, 3, 60, 1025, "0", "Invalid stamp duration (0 sec)!", &StampSettings::dateOnSeconds, 7},
      {3, 3, 3, 60, 1031, "0", "Invalid stamp on (0 sec)!", &StampSettings::periodOnSeconds, 6},
      {3, 3, 10, 60, 1032, "10", "On time (10 sec) must be smaller than period (10 sec)",
       &StampSettings::periodSeconds, 60},
      {3, 3, 3, 60, 1031, "75", "On time (75 sec) must be smaller than period (60 sec)",
       &StampSettings::periodOnSeconds, 6},
      {3, 3, 3, 60, 1031, "59", nullptr, &StampSettings::periodOnSeconds, 59},
      {1, 3, 3, 60, 1028, "2",
       "Fade in/out (2 x 2 sec) must not be larger than total on time (3 sec)",
       &StampSettings::fadeSeconds, 1},
      {3, 3, 9, 60, 1028, "5",
       "Fade in/out (2 x 5 sec) must not be larger than total on time (9 sec)",
       &StampSettings::fadeSeconds, 4},
      {2, 3, 3, 60, 1028, "0", "Invalid fade duration (0 sec)!", &StampSettings::fadeSeconds, 1},
      {1, 3, 3, 60, 1034, "0", "Invalid delay duration (0 sec)!", &StampSettings::delaySeconds, 1},
  };
  // A fade is cut to half the mode's on time, rounded down: 2 × 2 exceeds the scene's 3, giving 1,
  // and 2 × 5 exceeds the period's 9, giving 4. Zero durations become 8, 7, 6 or 1 as listed,
  // while a zero threshold is kept.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.edit) + " " + c.typed);
    // Each case starts from original with fade and delay on, so their edits are enabled and every
    // check can run.
    stamp = original;
    stamp.scheduleMode = c.mode;
    stamp.sceneOnSeconds = c.sceneOn;
    stamp.periodOnSeconds = c.periodOn;
    stamp.periodSeconds = c.period;
    stamp.fadeEnabled = 1;
    stamp.delayEnabled = 1;
    DurationDialog dialog(stamp, {});
    dialog.show();
    auto boxes = DialogAnswers::Boxes({QMessageBox::Ok});
    Type(&dialog, c.edit, c.typed);
    if (c.warning) {
      EXPECT_EQ(boxes->Texts(), QStringList{c.warning});
      // Exactly one box per refused value.
      EXPECT_EQ(boxes->Texts().size(), 1);
    } else {
      EXPECT_TRUE(boxes->Texts().isEmpty());
    }
    // After a refused on time or period, the two edits show 6 and 60 again.
    if (c.field == &StampSettings::periodSeconds || c.field == &StampSettings::periodOnSeconds) {
      if (c.warning) {
        EXPECT_EQ(Get<QLineEdit>(&dialog, 1031)->text(), "6");
        EXPECT_EQ(Get<QLineEdit>(&dialog, 1032)->text(), "60");
      }
    }
    dialog.accept();
    EXPECT_EQ(stamp.*c.field, c.corrected);
  }
}

TEST_F(DurationTest, AOneSecondWindowSwitchesTheFadeOff) {
  // Half of one second leaves no fade, a length the fade check itself refuses.
  stamp.scheduleMode = 2;
  stamp.dateOnSeconds = 1;
  stamp.fadeEnabled = 1;
  stamp.fadeSeconds = 3;
  DurationDialog dialog(stamp, {});
  dialog.show();
  auto boxes = DialogAnswers::Boxes({QMessageBox::Ok});
  // Typing 1 needs 2 seconds in a 1-second window, and half of 1 rounds down to 0, so the fade box
  // is unchecked and its edit greyed.
  Type(&dialog, 1028, "1");
  EXPECT_EQ(boxes->Texts(), QStringList{"Fade in/out (2 x 1 sec) must not be larger than total "
                                        "on time (1 sec)"});
  EXPECT_FALSE(Get<QCheckBox>(&dialog, 1017)->isChecked());
  EXPECT_FALSE(Get<QLineEdit>(&dialog, 1028)->isEnabled());
  dialog.accept();
  EXPECT_EQ(stamp.fadeEnabled, 0);
  // The stored fade length is 1, not 0.
  EXPECT_EQ(stamp.fadeSeconds, 1u);
}

TEST_F(DurationTest, NoNumberAndUncheckedValuesNeverReachTheStamp) {
  stamp.scheduleMode = 1;
  original = stamp;
  {
    DurationDialog dialog(stamp, {});
    dialog.show();
    // An emptied edit is refused and gets its value back.
    auto boxes = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::Ok});
    // The emptied edit gets its previous 3 back.
    Type(&dialog, 1029, "");
    EXPECT_EQ(boxes->Texts().value(0), "Please enter a positive integer.");
    EXPECT_EQ(Get<QLineEdit>(&dialog, 1029)->text(), "3");
    // The edit takes ten digits at most, and these ten do not fit 32 bits.
    Type(&dialog, 1035, "99999999999");
    EXPECT_EQ(boxes->Texts().value(1), "Please enter a positive integer.");
    EXPECT_EQ(Get<QLineEdit>(&dialog, 1035)->text(), "0");
    dialog.reject();
  }
  {
    // OK pressed while a 0 was never checked by leaving its edit: corrected, and the dialog
    // stays open to show it.
    DurationDialog dialog(stamp, {});
    dialog.show();
    // setText without leaving the edit, so the zero is first checked at accept.
    Get<QLineEdit>(&dialog, 1029)->setText("0");
    auto boxes = DialogAnswers::Boxes({QMessageBox::Ok});
    dialog.accept();
    EXPECT_EQ(boxes->Texts(), QStringList{"Invalid stamp duration (0 sec)!"});
    // The corrected value is shown and the dialog stays open with a Rejected result; the stamp is
    // untouched until the second accept.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Get<QLineEdit>(&dialog, 1029)->text(), "8");
    EXPECT_TRUE(SameStamp(stamp, original));
    dialog.accept();
    EXPECT_EQ(stamp.sceneOnSeconds, 8u);
  }
  // Nothing changed: OK writes nothing and reports no change.
  original = stamp;
  // The answer presses button 1 with no change, so EditDuration returns false and writes nothing.
  DialogAnswers answers({[](QDialog* dialog) { Get<QPushButton>(dialog, 1)->click(); }});
  EXPECT_FALSE(EditDuration(nullptr, stamp));
  EXPECT_TRUE(SameStamp(stamp, original));
}

}  // namespace
}  // namespace quarvix::test
