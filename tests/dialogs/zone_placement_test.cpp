// The time-zone choice in Preferences and the placement group of the font attributes dialog:
// what they show for a record with and without the tagged block, what they refuse or correct,
// and that the block is written only on OK after a change of its own values.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>
#include <cstring>

#include "app/gui_test.h"
#include "dialogs/font_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "settings/extension_block.h"

namespace quarvix::test {
namespace {

// Compares the raw bytes of the whole record, so padding and unused bytes count too; a check
// passes only if OK left every byte of the record as it was.
bool SameRecord(const AppSettings& a, const AppSettings& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Looks a control up by its id; a missing control is recorded as a non-fatal failure that names
// the id, and the test goes on with the nullptr it returns.
template <typename W>
W* Get(QWidget* dialog, int id) {
  W* widget = FindControl<W>(dialog, id);
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
// handlers a user's pick would run.
void Choose(QWidget* dialog, int id, int index) {
  auto* box = Get<QComboBox>(dialog, id);
  box->setCurrentIndex(index);
  Q_EMIT box->activated(index);
}

// Types `text` into a placement edit and leaves it.
void Type(QWidget* dialog, int id, const QString& text) {
  // Selecting all and deleting first makes the typed text replace the old value instead of adding
  // to it.
  auto* edit = Get<QLineEdit>(dialog, id);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  // Emitted directly so the dialog's check and correction run as when the user leaves the field,
  // without moving focus elsewhere.
  Q_EMIT edit->editingFinished();
}

// Saves what the dialog looks like when QUARVIX_SCREENSHOTS names a folder.
void Screenshot(QWidget* dialog, const char* name) {
  const QString folder = qEnvironmentVariable("QUARVIX_SCREENSHOTS");
  // With the variable unset or empty nothing is saved, so ordinary runs write no files.
  if (folder.isEmpty()) return;
  dialog->adjustSize();
  dialog->grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

// $TZ for the length of a test, so that "this computer's zone" is known.
class ComputerZone {
 public:
  // had_ tells the destructor whether to put back the earlier TZ or remove the variable, so an
  // empty earlier value and no value are kept apart.
  explicit ComputerZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")) {
    if (had_) old_ = qgetenv("TZ");
    qputenv("TZ", zone);
  }
  ~ComputerZone() { had_ ? (void)qputenv("TZ", old_) : (void)qunsetenv("TZ"); }

 private:
  bool had_;
  QByteArray old_;
};

class ZonePreferenceTest : public ::testing::Test {
 protected:
  // Every test starts from a reset record; the dialogs write into this member, which the checks
  // then read.
  void SetUp() override { ResetSettings(settings); }

  std::unique_ptr<PreferencesDialog> Open() {
    // An empty BackEndProbes and a callback that ignores its int.
    auto dialog = std::make_unique<PreferencesDialog>(settings, BackEndProbes{}, [](int) {});
    dialog->show();
    return dialog;
  }
  QString Offset(PreferencesDialog& dialog) {
    return Get<QLabel>(&dialog, PreferencesDialog::kZoneOffset)->text();
  }

  AppSettings settings;
};

TEST_F(ZonePreferenceTest, EveryModeRoundTripsThroughTheBlock) {
  const ComputerZone tokyo("Asia/Tokyo");
  // A record without the block shows no zone and keeps its bytes on OK, also after changes
  // elsewhere in the dialog.
  const AppSettings before = settings;
  auto dialog = Open();
  // A record without the block opens on mode index 0 with the zone list disabled.
  EXPECT_EQ(Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneMode)->currentIndex(), 0);
  EXPECT_FALSE(Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneList)->isEnabled());
  dialog->accept();
  EXPECT_TRUE(SameRecord(settings, before));
  dialog = Open();
  // A change to a control outside the zone choice must still write no block.
  Get<QCheckBox>(dialog.get(), 1087)->click();
  dialog->accept();
  EXPECT_FALSE(HasExtensionBlock(settings));

  // typed is put in the list's edit text and stored is what ZoneChoiceOf reads back: "  asia/TOKYO
  // " is trimmed and recased to "Asia/Tokyo", while kComputer and kNone store "" whatever was
  // typed.
  const struct {
    ZoneMode mode;
    const char* typed;
    const char* stored;
    const char* meaning;  // part of the text beside the list
  } kCases[] = {
      {ZoneMode::kNamed, "Asia/Kolkata", "Asia/Kolkata", "UTC+05:30"},
      {ZoneMode::kNamed, "  asia/TOKYO ", "Asia/Tokyo", "Asia/Tokyo is UTC+09:00"},
      {ZoneMode::kNamed, "US/Pacific", "US/Pacific", "US/Pacific"},  // known, not listed
      {ZoneMode::kComputer, "Asia/Kolkata", "", "Asia/Tokyo, UTC+09:00"},
      {ZoneMode::kFromFile, "Asia/Kathmandu", "Asia/Kathmandu", "UTC+05:45"},
      {ZoneMode::kFromFile, "", "", "UTC for a file without one"},
      {ZoneMode::kNone, "Asia/Kolkata", "", "UTC time plus the time adjustment"},
      {ZoneMode::kAutomatic, "", "", "this computer's zone (Asia/Tokyo, UTC+09:00 now)"},
      {ZoneMode::kAutomatic, "europe/paris", "Europe/Paris", "position, else Europe/Paris ("},
  };
  // Each case opens the dialog on the record the previous case left, so the modes replace one
  // another in the same block.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    dialog = Open();
    // The cast assumes each ZoneMode value equals its index in the mode box.
    Choose(dialog.get(), PreferencesDialog::kZoneMode, static_cast<int>(c.mode));
    Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneList)->setEditText(c.typed);
    // meaning is only part of the label, hence contains, and the full label is printed on failure.
    EXPECT_TRUE(Offset(*dialog).contains(c.meaning)) << Offset(*dialog).toStdString();
    if (std::string(c.typed) == "Asia/Kathmandu") Screenshot(dialog.get(), "preferences_zone");
    if (c.mode == ZoneMode::kAutomatic && c.stored[0] == '\0')
      Screenshot(dialog.get(), "preferences_zone_automatic");
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const ZoneChoice stored = ZoneChoiceOf(settings);
    EXPECT_EQ(stored.mode, c.mode);
    EXPECT_EQ(stored.zone, c.stored);

    // Opened again it shows the choice, and OK without a change keeps the record.
    const AppSettings chosen = settings;
    dialog = Open();
    EXPECT_EQ(Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneMode)->currentIndex(),
              static_cast<int>(c.mode));
    auto* list = Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneList);
    // The list is enabled only for the named, from-file and automatic modes.
    EXPECT_EQ(list->isEnabled(), c.mode == ZoneMode::kNamed || c.mode == ZoneMode::kFromFile ||
                                     c.mode == ZoneMode::kAutomatic);
    // The list shows the stored, corrected name, e.g. "Asia/Tokyo" for the typed "  asia/TOKYO ".
    EXPECT_EQ(list->currentText().toStdString(), c.stored);
    dialog->accept();
    EXPECT_TRUE(SameRecord(settings, chosen));
  }
}

TEST_F(ZonePreferenceTest, AZoneTheDatabaseLacksKeepsTheDialogOpen) {
  const struct {
    ZoneMode mode;
    const char* typed;
    const char* message;
  } kCases[] = {
      {ZoneMode::kNamed, "Mars/Olympus_Mons",
       "\"Mars/Olympus_Mons\" is not a known time zone. Please choose one from the list."},
      {ZoneMode::kFromFile, "Europe/Atlantis",
       "\"Europe/Atlantis\" is not a known time zone. Please choose one from the list."},
      {ZoneMode::kNamed, " ", "Please choose a time zone from the list."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    // Reset per case so that before is always a record without the block.
    ResetSettings(settings);
    const AppSettings before = settings;
    auto dialog = Open();
    Choose(dialog.get(), PreferencesDialog::kZoneMode, static_cast<int>(c.mode));
    Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneList)->setEditText(c.typed);
    // Answers the one expected message box with Ok and keeps its text for the check below.
    auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
    dialog->accept();
    EXPECT_EQ(answers->Texts(), QStringList({c.message}));
    // Refusing leaves the dialog open and the record unchanged; a blank " " gets its own message,
    // so whitespace alone counts as no zone.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(SameRecord(settings, before));
  }
}

// Choosing a mode never puts a zone into the search: what the user types is all it holds.
TEST_F(ZonePreferenceTest, TheSearchStartsEmptyAndHoldsWhatIsTyped) {
  const ComputerZone utc("Etc/UTC");
  for (ZoneMode mode : {ZoneMode::kNamed, ZoneMode::kFromFile, ZoneMode::kAutomatic}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto dialog = Open();
    Choose(dialog.get(), PreferencesDialog::kZoneMode, static_cast<int>(mode));
    auto* list = Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneList);
    EXPECT_EQ(list->currentText(), QString());
    list->lineEdit()->setFocus();
    QTest::keyClicks(list->lineEdit(), QStringLiteral("berl"));
    EXPECT_EQ(list->currentText(), QStringLiteral("berl"));
    // Typing "berl" leaves the text as typed while the completer offers Europe/Berlin.
    EXPECT_TRUE(list->completer()->completionCount() >= 1);
    EXPECT_EQ(list->completer()->currentCompletion(), QStringLiteral("Europe/Berlin"));
  }
}

TEST_F(ZonePreferenceTest, TheZoneListFiltersByAnyPartOfTheName) {
  auto dialog = Open();
  Choose(dialog.get(), PreferencesDialog::kZoneMode, static_cast<int>(ZoneMode::kNamed));
  QCompleter* completer = Get<QComboBox>(dialog.get(), PreferencesDialog::kZoneList)->completer();
  ASSERT_NE(completer, nullptr);
  const struct {
    const char* typed;
    const char* expected;  // one of the matches; nullptr: none
  } kCases[] = {{"berl", "Europe/Berlin"},
                {"NEW_YORK", "America/New_York"},
                {"argentina/", "America/Argentina/Salta"},
                {"utc", "UTC"},
                {"Olympus", nullptr}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    completer->setCompletionPrefix(c.typed);
    QStringList matches;
    // setCurrentRow returns false past the last row, which ends the loop.
    for (int row = 0; completer->setCurrentRow(row); ++row)
      matches << completer->currentCompletion();
    EXPECT_EQ(matches.size(), completer->completionCount());
    for (const QString& match : matches)
      EXPECT_TRUE(match.contains(c.typed, Qt::CaseInsensitive)) << match.toStdString();
    if (c.expected) {
      EXPECT_TRUE(matches.contains(c.expected));
    } else {
      EXPECT_TRUE(matches.isEmpty());
    }
  }
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(settings); }

  // Runs the dialog on the date stamp the way the window does: the placement goes into the
  // record only when it differs from the record's.
  void Accept(FontDialog& dialog, const AnchorPlacement& placement) {
    // An ASSERT failure here returns only from this helper, not from the test.
    dialog.accept();
    // Only an accepted, modified dialog whose placement differs from slot 0 writes the block, so a
    // change of look alone leaves a record without it.
    if (dialog.result() == QDialog::Accepted && dialog.Modified() &&
        placement != AnchorOf(settings, 0)) {
      ASSERT_TRUE(SetAnchor(settings, 0, placement));
    }
  }
  QString Text(QWidget* dialog, int id) { return Get<QLineEdit>(dialog, id)->text(); }

  AppSettings settings;
};

TEST_F(PlacementTest, ARecordWithoutTheBlockShowsAbsoluteAndKeepsItsBytes) {
  const AppSettings before = settings;
  // For a record without the block this gives the default placement: anchor index 0, margins 3.0
  // and text height 5.0.
  AnchorPlacement placement = AnchorOf(settings, 0);
  FontDialog dialog(settings.dateStamp, {}, nullptr, &placement);
  dialog.show();
  EXPECT_EQ(Get<QComboBox>(&dialog, FontDialog::kAnchor)->currentIndex(), 0);
  for (int id : {FontDialog::kMarginX, FontDialog::kMarginY}) EXPECT_EQ(Text(&dialog, id), "3.0");
  EXPECT_EQ(Text(&dialog, FontDialog::kTextHeight), "5.0");
  for (int id : {FontDialog::kMarginX, FontDialog::kMarginY, FontDialog::kTextHeight}) {
    // The values are disabled at anchor index 0.
    EXPECT_FALSE(Get<QLineEdit>(&dialog, id)->isEnabled()) << id;
    // Leaving an edit without typing is no change.
    Q_EMIT Get<QLineEdit>(&dialog, id)->editingFinished();
  }
  Accept(dialog, placement);
  EXPECT_FALSE(dialog.Modified());
  EXPECT_TRUE(SameRecord(settings, before));

  // A change of the look alone leaves the record without the block.
  FontDialog look(settings.dateStamp, {}, nullptr, &placement);
  look.show();
  Get<QCheckBox>(&look, FontDialog::kUppercase)->click();
  Accept(look, placement);
  EXPECT_EQ(settings.dateStamp.uppercase, 1);
  EXPECT_FALSE(HasExtensionBlock(settings));

  // Without a placement to edit the dialog has no placement group.
  FontDialog plain(settings.dateStamp, {});
  EXPECT_EQ(FindControl<QGroupBox>(&plain, FontDialog::kPlacementGroup), nullptr);
}

TEST_F(PlacementTest, TheAnchorEnablesTheValuesWhichAreCorrectedAndWrittenOnOk) {
  // A finer value stored from the command line survives a change elsewhere.
  ASSERT_TRUE(SetAnchor(settings, 0, {StampAnchor::kTopRight, 325, 300, 500}));
  // First pass cancels, second pass accepts the same edits.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    const AppSettings before = settings;
    AnchorPlacement placement = AnchorOf(settings, 0);
    FontDialog dialog(settings.dateStamp, {}, nullptr, &placement);
    dialog.show();
    EXPECT_EQ(Get<QComboBox>(&dialog, FontDialog::kAnchor)->currentIndex(), 2);
    EXPECT_EQ(Text(&dialog, FontDialog::kMarginX), "3.25");
    Choose(&dialog, FontDialog::kAnchor, 0);
    EXPECT_FALSE(Get<QLineEdit>(&dialog, FontDialog::kMarginY)->isEnabled());
    Choose(&dialog, FontDialog::kAnchor, 4);
    EXPECT_TRUE(Get<QLineEdit>(&dialog, FontDialog::kMarginY)->isEnabled());
    Screenshot(&dialog, "font_attributes_placement");

    // Two Ok answers for the two range messages; "4.56" is only rounded and raises none.
    auto answers = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::Ok});
    const struct {
      int id;
      const char *typed, *shown;
    } kTyped[] = {{FontDialog::kMarginY, "75", "50.0"},
                  {FontDialog::kTextHeight, "0.2", "1.0"},
                  {FontDialog::kMarginY, "4.56", "4.6"}};
    for (const auto& typed : kTyped) {
      Type(&dialog, typed.id, typed.typed);
      EXPECT_EQ(Text(&dialog, typed.id), typed.shown) << typed.typed;
    }
    EXPECT_EQ(answers->Texts(),
              QStringList({"The vertical margin must be between 0.0 and 50.0 %; it is set to "
                           "50.0 %.",
                           "The text height must be between 1.0 and 50.0 %; it is set to 1.0 %."}));
    if (!ok) {
      dialog.reject();
      EXPECT_TRUE(SameRecord(settings, before));
      continue;
    }
    Accept(dialog, placement);
    // Anchor index 4 is kBottomRight; marginX keeps 325, "4.6" becomes 460 and "1.0" becomes 100.
    const AnchorPlacement expected{StampAnchor::kBottomRight, 325, 460, 100};
    EXPECT_EQ(AnchorOf(settings, 0), expected);
    // Slot 1 stays at the default placement.
    EXPECT_EQ(AnchorOf(settings, 1), AnchorPlacement{});
  }
}

TEST_F(PlacementTest, AValueThatIsNoNumberKeepsTheDialogOpen) {
  AnchorPlacement placement{StampAnchor::kBottomLeft, 300, 300, 500};
  const AnchorPlacement before = placement;
  FontDialog dialog(settings.dateStamp, {}, nullptr, &placement);
  dialog.show();
  // setText emits no editingFinished, so the value is first checked on accept.
  Get<QLineEdit>(&dialog, FontDialog::kTextHeight)->setText("tall");
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  dialog.accept();
  EXPECT_EQ(answers->Texts(), QStringList({"Please enter a number."}));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(placement, before);
}

}  // namespace
}  // namespace quarvix::test
