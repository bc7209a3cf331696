/*
 * Edits a working copy of one stamp's display schedule through seven digit-only edits, four mode
 * radios and two enable boxes. Every change handler runs Update, which reads the controls into the
 * copy and enables only what the chosen mode uses. Leaving an edit runs that value's check, which
 * warns and puts a default in place of a value the schedule cannot use. On OK, accept runs the
 * checks of the mode in use again, then copies the working values to the stamp if anything was
 * modified. The checking_ and closing_ flags stop focus changes caused by warnings or by closing
 * from starting checks.
 */
#include "dialogs/duration_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "dialogs/control_tooltips.h"
#include "dialogs/dialog_controls.h"

namespace quarvix {
namespace {

// Values a correction puts in place of one the schedule cannot use.
constexpr uint32_t kDefaultSceneOn = 8;
constexpr uint32_t kDefaultDateOn = 7;
constexpr uint32_t kDefaultPeriodOn = 6;
// The periodic defaults go together: 6 seconds on within a 60-second period keeps the on time
// below the period, which CheckPeriod demands.
constexpr uint32_t kDefaultPeriod = 60;

// Pairs a control number with the StampSettings member its edit shows. Show, Read, CheckNumbers
// and accept loop over this one table, where entry i belongs to edits_[i].
struct EditField {
  int id;
  uint32_t StampSettings::*field;
};
// In the order of DurationDialog::Edit.
constexpr EditField kEdits[] = {
    {DurationDialog::kSceneOn, &StampSettings::sceneOnSeconds},
    {DurationDialog::kSceneThreshold, &StampSettings::sceneThreshold},
    {DurationDialog::kDateOn, &StampSettings::dateOnSeconds},
    {DurationDialog::kPeriodOn, &StampSettings::periodOnSeconds},
    {DurationDialog::kPeriod, &StampSettings::periodSeconds},
    {DurationDialog::kFade, &StampSettings::fadeSeconds},
    {DurationDialog::kDelay, &StampSettings::delaySeconds},
};

// Returns false and leaves `value` untouched for empty text or a number above the unsigned 32-bit
// range, such as 9999999999, which toUInt rejects.
bool ParseSeconds(const QLineEdit* edit, uint32_t& value) {
  bool ok = false;
  const uint parsed = edit->text().trimmed().toUInt(&ok);
  if (ok) value = parsed;
  return ok;
}

}  // namespace

DurationDialog::DurationDialog(StampSettings& stamp, std::function<void(int)> showHelp,
                               QWidget* parent)
    : QDialog(parent), stamp_(stamp), showHelp_(std::move(showHelp)), work_(stamp) {
  setWindowTitle(QStringLiteral("Quarvix Stamp Duration Adjustment"));
  BuildControls();
  Show();
  Update();
  // Update marks the copy modified while it reads back what Show just wrote. Clearing the flag
  // here means that merely opening the dialog counts as no change.
  modified_ = false;
  ApplyControlTooltips(this, kTemplate);
}

void DurationDialog::BuildControls() {
  // Digits only; the widest unsigned 32-bit value has ten.
  auto* digits =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), this);
  for (int i = 0; i < kEditCount; ++i) {
    edits_[i] = Tag(new QLineEdit(this), kEdits[i].id);
    // One validator, owned by the dialog, serves all seven edits. It still lets through empty
    // text, which ParseSeconds then rejects.
    edits_[i]->setValidator(digits);
    edits_[i]->setAlignment(Qt::AlignRight);
    edits_[i]->setMaximumWidth(edits_[i]->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
                               12);
    // Raised by Enter as well as by losing the focus, so either one runs the check of this edit.
    connect(edits_[i], &QLineEdit::editingFinished, this, [this, i] { Left(Edit(i)); });
  }
  const char* const captions[] = {"Stamp all frames", "Stamp for", "Stamp for", "Stamp for"};
  for (int i = 0; i < 4; ++i) {
    modes_[i] = Tag(new QRadioButton(QString::fromLatin1(captions[i]), this), kModeIds[i]);
    // Checks follow the working mode.
    modes_[i]->setAutoExclusive(false);
    // The click only records the mode; Update then sets the checks. A click on the radio already
    // chosen unchecks it, and Update checks it again.
    connect(modes_[i], &QRadioButton::clicked, this, [this, i] { SetMode(i); });
  }
  const auto label = [this](const char* text) {
    return new QLabel(QString::fromLatin1(text), this);
  };
  const auto row = [](std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    for (QWidget* widget : widgets) layout->addWidget(widget);
    layout->addStretch();
    return layout;
  };

  auto* modeGroup = new QVBoxLayout;
  modeGroup->addLayout(row({modes_[0]}));
  modeGroup->addLayout(
      row({modes_[1], edits_[kSceneOnEdit], label("sec whenever scene changes. Threshold"),
           edits_[kThresholdEdit], label("sec.")}));
  modeGroup->addLayout(
      row({modes_[2], edits_[kDateOnEdit], label("seconds whenever date changes.")}));
  modeGroup->addLayout(row({modes_[3], edits_[kPeriodOnEdit], label("seconds every"),
                            edits_[kPeriodEdit], label("seconds, periodically.")}));

  auto* fadeGroup = new QGroupBox(QStringLiteral("Fade in/out"), this);
  fadeEnable_ = Tag(new QCheckBox(QStringLiteral("Enable"), fadeGroup), kFadeEnable);
  auto* fadeLayout = new QHBoxLayout(fadeGroup);
  fadeLayout->addWidget(fadeEnable_);
  fadeLayout->addWidget(new QLabel(QStringLiteral("Fade in/out in"), fadeGroup));
  fadeLayout->addWidget(edits_[kFadeEdit]);
  fadeLayout->addWidget(new QLabel(QStringLiteral("seconds"), fadeGroup));
  fadeLayout->addStretch();

  auto* delayGroup = new QGroupBox(QStringLiteral("Delay Stamping"), this);
  delayEnable_ = Tag(new QCheckBox(QStringLiteral("Enable"), delayGroup), kDelayEnable);
  auto* delayLayout = new QHBoxLayout(delayGroup);
  delayLayout->addWidget(delayEnable_);
  delayLayout->addWidget(new QLabel(QStringLiteral("Delay stamping by"), delayGroup));
  delayLayout->addWidget(edits_[kDelayEdit]);
  delayLayout->addWidget(new QLabel(QStringLiteral("seconds"), delayGroup));
  delayLayout->addStretch();

  // Toggling a box only changes which edits are enabled; the fade and delay values are checked
  // when their edit is left or on OK.
  connect(fadeEnable_, &QCheckBox::clicked, this, [this] { Update(); });
  connect(delayEnable_, &QCheckBox::clicked, this, [this] { Update(); });

  auto* buttons = OkCancelHelp(this, kTemplate, showHelp_);

  auto* options = new QHBoxLayout;
  options->addWidget(fadeGroup);
  options->addWidget(delayGroup);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(modeGroup);
  layout->addLayout(options);
  layout->addWidget(buttons);
}

void DurationDialog::Show() {
  // The radios are left to Update, which sets them from scheduleMode.
  for (int i = 0; i < kEditCount; ++i) edits_[i]->setText(QString::number(work_.*kEdits[i].field));
  fadeEnable_->setChecked(work_.fadeEnabled != 0);
  delayEnable_->setChecked(work_.delayEnabled != 0);
}

bool DurationDialog::Read() {
  bool changed = false;
  for (int i = 0; i < kEditCount; ++i) {
    uint32_t value = work_.*kEdits[i].field;
    // An edit without a number keeps the stored value, so a failed parse never reaches the copy.
    if (ParseSeconds(edits_[i], value) && value != work_.*kEdits[i].field) {
      work_.*kEdits[i].field = value;
      changed = true;
    }
  }
  const int32_t fade = fadeEnable_->isChecked() ? 1 : 0;
  const int32_t delay = delayEnable_->isChecked() ? 1 : 0;
  // A check box counts as a change only when it differs from the stored flag.
  changed = changed || fade != work_.fadeEnabled || delay != work_.delayEnabled;
  work_.fadeEnabled = fade;
  work_.delayEnabled = delay;
  return changed;
}

bool DurationDialog::CheckNumbers() {
  for (int i = 0; i < kEditCount; ++i) {
    uint32_t value = 0;
    // Stops at the first edit without a number, so one call shows at most one warning. That edit
    // gets back the value the copy holds.
    if (ParseSeconds(edits_[i], value)) continue;
    Warn(QStringLiteral("Please enter a positive integer."));
    edits_[i]->setText(QString::number(work_.*kEdits[i].field));
    return false;
  }
  return true;
}

void DurationDialog::Update() {
  modified_ = true;
  // Text the copy cannot hold is put back first, so the controls and the copy agree after the
  // Read.
  CheckNumbers();
  Read();
  const int mode = work_.scheduleMode;
  for (int i = 0; i < 4; ++i) modes_[i]->setChecked(mode == i);
  edits_[kSceneOnEdit]->setEnabled(mode == 1);
  edits_[kThresholdEdit]->setEnabled(mode == 1);
  edits_[kDateOnEdit]->setEnabled(mode == 2);
  edits_[kPeriodOnEdit]->setEnabled(mode == 3);
  edits_[kPeriodEdit]->setEnabled(mode == 3);
  // Mode 0 enables none of the seven edits, nor the fade and delay boxes. Modes 1 to 3 enable only
  // their own edits.
  const bool timed = mode != 0;
  fadeEnable_->setEnabled(timed);
  delayEnable_->setEnabled(timed);
  // The fade and delay edits need both a timed mode and their own box checked.
  edits_[kFadeEdit]->setEnabled(timed && work_.fadeEnabled);
  edits_[kDelayEdit]->setEnabled(timed && work_.delayEnabled);
}

void DurationDialog::SetMode(int mode) {
  work_.scheduleMode = mode;
  Update();
}

void DurationDialog::Warn(const QString& text) {
  // The old flag is restored rather than cleared. Inside Left it stays set until Left ends;
  // elsewhere it is set only while the message box holds the focus.
  const bool checking = checking_;
  checking_ = true;
  QMessageBox::warning(this, QStringLiteral("Warning"), text);
  checking_ = checking;
}

bool DurationDialog::CheckSceneOn() {
  if (work_.sceneOnSeconds != 0) return true;
  Warn(QStringLiteral("Invalid stamp duration (0 sec)!"));
  work_.sceneOnSeconds = kDefaultSceneOn;
  return false;
}

bool DurationDialog::CheckDateOn() {
  if (work_.dateOnSeconds != 0) return true;
  Warn(QStringLiteral("Invalid stamp duration (0 sec)!"));
  work_.dateOnSeconds = kDefaultDateOn;
  return false;
}

bool DurationDialog::CheckPeriod() {
  bool kept = true;
  if (work_.periodOnSeconds == 0) {
    Warn(QStringLiteral("Invalid stamp on (0 sec)!"));
    work_.periodOnSeconds = kDefaultPeriodOn;
    kept = false;
  }
  // Also catches a zero period and an on time raised by the first correction. For example, 60 on
  // with a period of 60, or 6 on after the first correction with a period of 5, both become 6 on
  // in a 60-second period.
  if (work_.periodOnSeconds >= work_.periodSeconds) {
    Warn(QStringLiteral("On time (%1 sec) must be smaller than period (%2 sec)")
             .arg(work_.periodOnSeconds)
             .arg(work_.periodSeconds));
    work_.periodSeconds = kDefaultPeriod;
    work_.periodOnSeconds = kDefaultPeriodOn;
    kept = false;
  }
  return kept;
}

bool DurationDialog::CheckFade() {
  bool kept = true;
  if (work_.fadeSeconds == 0) {
    Warn(QStringLiteral("Invalid fade duration (0 sec)!"));
    work_.fadeSeconds = 1;
    kept = false;
  }
  const int mode = work_.scheduleMode;
  if (mode < 1 || mode > 3) return kept;
  // The on time of the active mode: scene change for 1, date change for 2, periodic for 3.
  const uint32_t on = mode == 1   ? work_.sceneOnSeconds
                      : mode == 2 ? work_.dateOnSeconds
                                  : work_.periodOnSeconds;
  // The product is taken in 64 bits because twice a fade above 2147483647 would wrap in 32. With 7
  // seconds on, a fade of 3 passes, while a fade of 4 (8 > 7) becomes 7 / 2 = 3.
  if (uint64_t{work_.fadeSeconds} * 2 <= on) return kept;
  Warn(QStringLiteral("Fade in/out (2 x %1 sec) must not be larger than total on time (%2 sec)")
           .arg(work_.fadeSeconds)
           .arg(on));
  if (on >= 2) {
    work_.fadeSeconds = on / 2;
  } else {
    // A one-second window has no room for a fade: fading is switched off rather than left on
    // with a length of 0, which this dialog itself refuses.
    work_.fadeSeconds = 1;
    work_.fadeEnabled = 0;
  }
  return false;
}

bool DurationDialog::CheckDelay() {
  if (work_.delaySeconds != 0) return true;
  Warn(QStringLiteral("Invalid delay duration (0 sec)!"));
  work_.delaySeconds = 1;
  return false;
}

void DurationDialog::Left(Edit edit) {
  // Disabled edits lose focus when the mode changes; only the ones in use are checked.
  if (checking_ || closing_ || !edits_[edit]->isEnabled()) return;
  // Set before Update and the checks, whose warnings take the focus from edits and would otherwise
  // enter Left again.
  checking_ = true;
  // Update runs first so the check sees the value just typed.
  Update();
  bool kept = true;
  switch (edit) {
    case kSceneOnEdit:
      kept = CheckSceneOn();
      break;
    case kDateOnEdit:
      kept = CheckDateOn();
      break;
    case kPeriodOnEdit:
    case kPeriodEdit:
      kept = CheckPeriod();
      break;
    case kFadeEdit:
      kept = CheckFade();
      break;
    case kDelayEdit:
      kept = CheckDelay();
      break;
    // The threshold edit has no check; any number is kept.
    default:
      break;
  }
  if (!kept) {
    // Show must come before Update. Update reads the controls back, so the corrected values must
    // already be in them, including a fade box that CheckFade switched off.
    Show();
    Update();
  }
  checking_ = false;
}

void DurationDialog::accept() {
  // A non-number keeps the dialog open, with the old value back in its edit.
  if (!CheckNumbers()) return;
  if (Read()) modified_ = true;
  // The checks of the edits in use run again, so a value typed and confirmed without leaving
  // its edit (a keyboard shortcut for OK) cannot reach the schedule unchecked.
  const int mode = work_.scheduleMode;
  bool kept = true;
  // Each check is called before `&& kept`, so every check of the mode runs and corrects its field
  // even after an earlier one failed.
  if (mode == 1) kept = CheckSceneOn() && kept;
  if (mode == 2) kept = CheckDateOn() && kept;
  if (mode == 3) kept = CheckPeriod() && kept;
  if (mode != 0 && work_.fadeEnabled) kept = CheckFade() && kept;
  if (mode != 0 && work_.delayEnabled) kept = CheckDelay() && kept;
  if (!kept) {
    Show();
    Update();
    return;
  }
  // Only the fields this dialog edits go back; the rest of the stamp is untouched.
  if (modified_) {
    for (const EditField& edit : kEdits) stamp_.*edit.field = work_.*edit.field;
    stamp_.scheduleMode = work_.scheduleMode;
    stamp_.fadeEnabled = work_.fadeEnabled;
    stamp_.delayEnabled = work_.delayEnabled;
  }
  QDialog::accept();
}

void DurationDialog::done(int result) {
  // Set before closing, so an edit that loses the focus while the dialog closes runs no check and
  // shows no warning. This holds for OK, Cancel and Escape alike.
  closing_ = true;
  QDialog::done(result);
}

bool EditDuration(QWidget* parent, StampSettings& stamp, std::function<void(int)> showHelp) {
  DurationDialog dialog(stamp, std::move(showHelp), parent);
  // Cancel, or OK without a change, returns false and leaves the stamp as it was.
  return dialog.exec() == QDialog::Accepted && dialog.Modified();
}

}  // namespace quarvix
