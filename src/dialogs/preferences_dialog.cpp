/*
 * Edits a working copy of the application settings and writes it back only on OK after a change.
 * The constructor copies the settings, whether the bit rate follows the source and the zone
 * choice, and asks every probed back end once for its finding; it then builds the controls and
 * shows the values. Each change handler runs Consistency first, which marks the copy modified,
 * reads every control into the copy, enables what the choices allow and redraws the back-end list.
 * accept checks the edits, applies the ranges to values not yet confirmed, then copies each field
 * back; the zone and the follow-the-source choice are written only when they differ from what the
 * record had.
 */
#include "dialogs/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/control_tooltips.h"
#include "dialogs/dialog_controls.h"
#include "platform/time_zones.h"
#include "settings/job_description.h"
#include "settings/new_configuration.h"

namespace quarvix {
namespace {

// Output-size index that brings the warning about choosing a bit rate for the input's own
// resolution, unless the bit rate follows the source.
constexpr int kNativeSize = 7;
// Prefix stripped from the front of the back-end choice's note before it is shown as the list's
// last line.
constexpr const char* kHardwareNote = "hardware: ";
// Most UTF-16 units the rename pattern may keep; a longer one is cut on OK with a warning.
constexpr int kMaxPatternUnits = 99;

// Preset bit rate in tenths of a Mbps for each output size.
constexpr int kPresetBitrate[kOutputSizeCount] = {20, 40, 60, 100, 150, 180, 250, 200};

// One time-adjustment edit: its caption, its control id, the settings field it edits through a
// member pointer, and the largest magnitude it accepts, so the range is from -limit to +limit.
struct AdjustField {
  const char* label;
  int id;
  int32_t AppSettings::*field;
  int limit;
};
// The order here is the order of the adjust_ edits, so index i of each always refers to the same
// field; for example, days go from -16 to 16.
constexpr AdjustField kAdjust[6] = {
    {"Y", 1048, &AppSettings::adjustYears, 99},   {"M", 1049, &AppSettings::adjustMonths, 11},
    {"D", 1040, &AppSettings::adjustDays, 16},    {"h", 1041, &AppSettings::adjustHours, 23},
    {"m", 1042, &AppSettings::adjustMinutes, 59}, {"s", 1043, &AppSettings::adjustSeconds, 59}};

// Leaves `value` untouched when the trimmed text is not an integer, so a failed read keeps the
// last good value; " 12 " gives 12, an empty edit gives false.
bool ReadInt(const QLineEdit* edit, int32_t& value) {
  bool ok = false;
  const int parsed = edit->text().trimmed().toInt(&ok);
  if (ok) value = parsed;
  return ok;
}

// Like ReadInt, but a parse that yields infinity or NaN also counts as failure and leaves `value`
// as it was.
bool ReadFloat(const QLineEdit* edit, float& value) {
  bool ok = false;
  const float parsed = edit->text().trimmed().toFloat(&ok);
  if (ok && std::isfinite(parsed)) value = parsed;
  return ok && std::isfinite(parsed);
}

// Six significant digits with trailing zeros dropped: 12.5 shows as "12.5" and 20 as "20".
QString FloatText(float value) {
  return QString::number(static_cast<double>(value), 'g', 6);
}

// Captions in ZoneMode's order.
constexpr const char* kZoneModes[] = {"None (UTC plus the adjustment)", "A named zone",
                                      "This computer's zone", "From the file",
                                      "Automatic, by each file"};

// The modes that read the zone list: a named zone, and the fallback zone for files or phones that
// carry no offset or position.
bool ZoneUsed(ZoneMode mode) {
  return mode == ZoneMode::kNamed || mode == ZoneMode::kFromFile || mode == ZoneMode::kAutomatic;
}

// The offset from UTC that zone `id` has now, summer time included.
std::optional<QString> OffsetNow(const std::string& id) {
  // Asks for the offsets of `id` over the single instant now and takes the first; nullopt when
  // ZoneOffsets fails or returns none, which the callers report as an unknown zone.
  const auto now = static_cast<int64_t>(std::time(nullptr));
  std::vector<ZoneOffset> offsets;
  if (!ZoneOffsets(id, now, now, offsets, 1) || offsets.empty()) return std::nullopt;
  return QString::fromStdString(UtcOffsetText(offsets.front().offset));
}

}  // namespace

PreferencesDialog::PreferencesDialog(AppSettings& settings, const BackEndProbes& probes,
                                     std::function<void(int)> showHelp, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      showHelp_(std::move(showHelp)),
      work_(settings),
      followsSource_(BitrateFollowsSource(settings)),
      zone_(ZoneChoiceOf(settings)) {
  setWindowTitle(QStringLiteral("Quarvix Preferences"));
  // The pattern is kept as a QString here and converted back to the record's text field only on
  // OK.
  renamePattern_ = QString::fromStdString(FieldText(settings.renamePattern));
  mbps_ = static_cast<float>(work_.bitrateTenths) / 10;
  // Each probed row is asked once, here; rows without a probe, or a missing answer function, get
  // an empty finding. Every redraw of the back-end list then reuses these findings instead of
  // probing again.
  probes_.table = probes.table;
  for (const BackEnd& row : probes.table)
    found_.push_back(probes.answer && row.probe ? probes.answer(row) : DeviceFinding{});
  // Finds a row's finding by its position in the copied table, so it must be given rows of
  // probes_.table; a position past the findings gives an empty finding.
  probes_.answer = [this](const BackEnd& row) {
    const auto index = static_cast<size_t>(&row - probes_.table.data());
    return index < found_.size() ? found_[index] : DeviceFinding{};
  };
  BuildControls();

  // Named after the row that a wish for both would be met with here.
  BackEndRequest both = BackEndRequestOf(JobDescriptionFrom(work_));
  // Both wishes are forced on, so the title names the hardware that would be used whatever the two
  // check boxes say now.
  both.wish.decode = both.wish.encode = true;
  const BackEndChoice choice = MetWith(both);
  // The decoder names the group unless it is software, in which case the encoder does; when both
  // are software the title says there is no acceleration.
  const BackEnd* row =
      choice.decoder->vendor != AccelVendor::kSoftware ? choice.decoder : choice.encoder;
  hardware_->setTitle(row->vendor == AccelVendor::kSoftware
                          ? QStringLiteral("No Hardware Acceleration")
                      : row->vendor == AccelVendor::kNvidia
                          ? QStringLiteral("NVIDIA GPU Acceleration")
                          : QString::fromLatin1(row->name) + QStringLiteral(" Acceleration"));
  // Show fills the controls and Consistency reads them back, sets what is enabled and fills the
  // back-end list; because Consistency marks the copy modified, the flag is cleared again so that
  // OK with no change writes nothing.
  Show();
  Consistency();
  modified_ = false;
  ApplyControlTooltips(this, kTemplate);
}

void PreferencesDialog::BuildControls() {
  language_ = Tag(new QComboBox(this), 1039);
  for (const char* name : kLanguageNames) language_->addItem(QString::fromLatin1(name));

  auto* adjustGroup = new QGroupBox(QStringLiteral("Time Adjustment"), this);
  auto* adjustLayout = new QHBoxLayout(adjustGroup);
  for (int i = 0; i < 6; ++i) {
    adjustLayout->addWidget(new QLabel(QString::fromLatin1(kAdjust[i].label), adjustGroup));
    adjust_[i] = Tag(new QLineEdit(adjustGroup), kAdjust[i].id);
    adjust_[i]->setAlignment(Qt::AlignCenter);
    // Wide enough for a sign and three digits plus some padding.
    adjust_[i]->setMaximumWidth(
        adjust_[i]->fontMetrics().horizontalAdvance(QStringLiteral("-000")) + 12);
    adjustLayout->addWidget(adjust_[i]);
  }

  auto* zoneGroup = Tag(new QGroupBox(QStringLiteral("Time Zone"), this), kZoneGroup);
  zoneMode_ = Tag(new QComboBox(zoneGroup), kZoneMode);
  for (const char* mode : kZoneModes) zoneMode_->addItem(QString::fromLatin1(mode));
  zoneListLabel_ = new QLabel(zoneGroup);
  // Typing filters the list by any part of the name, whatever its case ("berl", "york").
  zoneList_ = Tag(new QComboBox(zoneGroup), kZoneList);
  // NoInsert keeps typed text from ever becoming a list item.
  zoneList_->setEditable(true);
  zoneList_->setInsertPolicy(QComboBox::NoInsert);
  zoneList_->setMaxVisibleItems(20);
  for (const std::string& id : TimeZoneIds()) zoneList_->addItem(QString::fromStdString(id));
  // The completer searches the combo box's own model, so its matches are the listed zone ids.
  auto* completer = new QCompleter(zoneList_->model(), zoneList_);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setMaxVisibleItems(15);
  zoneList_->setCompleter(completer);
  zoneList_->setMinimumContentsLength(24);
  zoneOffset_ = Tag(new QLabel(zoneGroup), kZoneOffset);
  zoneOffset_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* zoneLayout = new QGridLayout(zoneGroup);
  zoneLayout->addWidget(new QLabel(QStringLiteral("Stamp the time in"), zoneGroup), 0, 0);
  zoneLayout->addWidget(zoneMode_, 0, 1);
  zoneLayout->addWidget(zoneListLabel_, 1, 0);
  zoneLayout->addWidget(zoneList_, 1, 1);
  zoneLayout->addWidget(zoneOffset_, 2, 0, 1, 2);
  zoneLayout->setColumnStretch(1, 1);

  auto* sizeGroup = new QGroupBox(QStringLiteral("Video Output Size"), this);
  outputSize_ = Tag(new QComboBox(sizeGroup), 1079);
  for (const OutputSize& size : kOutputSizes)
    outputSize_->addItem(QString::fromLatin1(size.caption));
  (new QVBoxLayout(sizeGroup))->addWidget(outputSize_);

  auto* bitrateGroup = new QGroupBox(QStringLiteral("Video Bitrate (Mbps)"), this);
  bitrate_ = Tag(new QSlider(Qt::Horizontal, bitrateGroup), 1080);
  bitrate_->setRange(kMinBitrateTenths, kMaxBitrateTenths);
  mbpsEdit_ = Tag(new QLineEdit(bitrateGroup), 1081);
  mbpsEdit_->setMaximumWidth(mbpsEdit_->fontMetrics().horizontalAdvance(QStringLiteral("000.0")) +
                             16);
  fromSource_ =
      Tag(new QCheckBox(QStringLiteral("Same as the source"), bitrateGroup), kBitrateFromSource);
  auto* bitrateLayout = new QGridLayout(bitrateGroup);
  bitrateLayout->addWidget(bitrate_, 0, 0);
  bitrateLayout->addWidget(mbpsEdit_, 0, 1);
  bitrateLayout->addWidget(fromSource_, 1, 0, 1, 2);
  bitrateLayout->setColumnStretch(0, 1);

  auto* audioGroup = new QGroupBox(QStringLiteral("Audio"), this);
  disableAudio_ = Tag(new QCheckBox(QStringLiteral("Disable audio."), audioGroup), 1087);
  (new QVBoxLayout(audioGroup))->addWidget(disableAudio_);

  hardware_ = Tag(new QGroupBox(this), 1065);
  decoding_ = Tag(new QCheckBox(QStringLiteral("Decoding"), hardware_), 1082);
  encoding_ = Tag(new QCheckBox(QStringLiteral("Encoding"), hardware_), 1085);
  // A list, not a label: a line as long as a driver's path scrolls instead of widening the
  // dialog, and shows whole as its item's tooltip.
  backEnds_ = Tag(new QListWidget(hardware_), kBackEndList);
  backEnds_->setSelectionMode(QAbstractItemView::NoSelection);
  // Five text lines tall plus the frame, whatever the number of lines, so the layout does not grow
  // with the list.
  backEnds_->setFixedHeight(backEnds_->fontMetrics().height() * 5 + backEnds_->frameWidth() * 2 +
                            4);
  auto* hardwareLayout = new QGridLayout(hardware_);
  hardwareLayout->addWidget(decoding_, 0, 0);
  hardwareLayout->addWidget(encoding_, 0, 1);
  hardwareLayout->addWidget(backEnds_, 1, 0, 1, 2);

  auto* miscGroup = new QGroupBox(QStringLiteral("Miscellaneous"), this);
  speedUp_ =
      Tag(new QCheckBox(QStringLiteral("Speed up the output video by factor of"), miscGroup), 1093);
  speedUpFactor_ = Tag(new QLineEdit(miscGroup), 1094);
  speedUpFactor_->setMaximumWidth(
      speedUpFactor_->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 16);
  auto* miscLayout = new QHBoxLayout(miscGroup);
  miscLayout->addWidget(speedUp_);
  miscLayout->addWidget(speedUpFactor_);
  miscLayout->addStretch();

  auto* fileGroup = new QGroupBox(QStringLiteral("Output File Attributes"), this);
  creationTime_ =
      Tag(new QCheckBox(QStringLiteral("Use the first timecode as output file's creation time."),
                        fileGroup),
          1044);
  modificationTime_ =
      Tag(new QCheckBox(QStringLiteral("Use the last timecode as output file's modification time."),
                        fileGroup),
          1045);
  rename_ = Tag(new QCheckBox(QStringLiteral("Rename output file as"), fileGroup), 1075);
  renameEdit_ = Tag(new QLineEdit(fileGroup), 1076);
  auto* fileLayout = new QGridLayout(fileGroup);
  fileLayout->addWidget(creationTime_, 0, 0, 1, 2);
  fileLayout->addWidget(modificationTime_, 1, 0, 1, 2);
  fileLayout->addWidget(rename_, 2, 0);
  fileLayout->addWidget(renameEdit_, 2, 1);

  auto* buttons = OkCancelHelp(this, kTemplate, showHelp_);

  auto* languageRow = new QHBoxLayout;
  languageRow->addWidget(new QLabel(QStringLiteral("Language"), this));
  languageRow->addWidget(language_, 1);
  auto* grid = new QGridLayout;
  grid->addLayout(languageRow, 0, 0);
  grid->addWidget(adjustGroup, 0, 1);
  grid->addWidget(zoneGroup, 1, 0, 1, 2);
  grid->addWidget(sizeGroup, 2, 0);
  grid->addWidget(bitrateGroup, 2, 1);
  grid->addWidget(audioGroup, 3, 0);
  grid->addWidget(hardware_, 3, 1);
  grid->addWidget(miscGroup, 4, 0, 1, 2);
  grid->addWidget(fileGroup, 5, 0, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  // These signals fire only on user action, so setting values in Show does not run the handlers.
  const auto consistency = [this] { Consistency(); };
  connect(language_, &QComboBox::activated, this, consistency);
  for (QCheckBox* box : {disableAudio_, decoding_, encoding_, speedUp_, creationTime_,
                         modificationTime_, rename_, fromSource_})
    connect(box, &QCheckBox::clicked, this, consistency);
  connect(renameEdit_, &QLineEdit::textEdited, this, consistency);
  for (int i = 0; i < 6; ++i)
    connect(adjust_[i], &QLineEdit::editingFinished, this, [this, i] { ClampAdjustment(i); });
  // The speed-up factor takes its range on every keystroke.
  connect(speedUpFactor_, &QLineEdit::textEdited, this, [this] { ClampSpeedUp(); });
  connect(bitrate_, &QSlider::sliderReleased, this, [this] { BitrateFromSlider(); });
  // Keyboard and page steps move the slider without a release.
  connect(bitrate_, &QSlider::actionTriggered, this, [this](int action) {
    // Dragging is handled on release. The action signal comes before the slider takes its new
    // value, so the read is queued to run after the value has changed.
    if (action != QAbstractSlider::SliderMove)
      QMetaObject::invokeMethod(
          this, [this] { BitrateFromSlider(); }, Qt::QueuedConnection);
  });
  connect(mbpsEdit_, &QLineEdit::editingFinished, this, [this] { BitrateFromEdit(); });
  connect(outputSize_, &QComboBox::activated, this, [this] { OutputSizeChosen(); });
  // The search starts empty: what the user types is the search, never added to a zone shown.
  connect(zoneMode_, &QComboBox::activated, this, [this] {
    Consistency();
    ShowZone();
  });
  // Fires on each keystroke and on a pick from the list, so the offset line follows what is typed.
  connect(zoneList_, &QComboBox::editTextChanged, this, [this] {
    Consistency();
    ShowZone();
  });
}

void PreferencesDialog::Show() {
  language_->setCurrentIndex(work_.language);
  for (int i = 0; i < 6; ++i) adjust_[i]->setText(QString::number(work_.*kAdjust[i].field));
  outputSize_->setCurrentIndex(work_.outputSizeIndex);
  bitrate_->setValue(work_.bitrateTenths);
  mbpsEdit_->setText(FloatText(mbps_));
  fromSource_->setChecked(followsSource_);
  disableAudio_->setChecked(work_.disableAudio != 0);
  decoding_->setChecked(work_.hwDecode != 0);
  encoding_->setChecked(work_.hwEncode != 0);
  speedUp_->setChecked(work_.speedUp != 0);
  speedUpFactor_->setText(QString::number(work_.speedUpFactor));
  creationTime_->setChecked(work_.setCreationTime != 0);
  modificationTime_->setChecked(work_.setModificationTime != 0);
  rename_->setChecked(work_.renameOutput != 0);
  renameEdit_->setText(renamePattern_);
  // Setting the mode and the list text would otherwise emit editTextChanged and run Consistency,
  // marking the copy modified; the blockers last to the end of this method and ShowZone is called
  // directly instead.
  const QSignalBlocker blockMode(zoneMode_);
  const QSignalBlocker blockList(zoneList_);
  zoneMode_->setCurrentIndex(static_cast<int>(zone_.mode));
  const int listed = zoneList_->findText(QString::fromStdString(zone_.zone));
  // An unlisted name gives index -1, which clears the selection before the name is put in as text.
  zoneList_->setCurrentIndex(listed);
  // Old names ("US/Pacific") are known without being listed.
  if (listed < 0) zoneList_->setEditText(QString::fromStdString(zone_.zone));
  ShowZone();
}

ZoneChoice PreferencesDialog::ChosenZone() const {
  ZoneChoice choice;
  // No selection (-1) is taken as the first mode. Modes that do not use the list return with an
  // empty zone.
  choice.mode = static_cast<ZoneMode>(std::max(zoneMode_->currentIndex(), 0));
  if (!ZoneUsed(choice.mode)) return choice;
  const QString typed = zoneList_->currentText().trimmed();
  // MatchFixedString ignores case, so "europe/berlin" becomes the listed spelling "Europe/Berlin";
  // text with no listed match is kept as typed.
  const int listed = zoneList_->findText(typed, Qt::MatchFixedString);
  choice.zone = (listed >= 0 ? zoneList_->itemText(listed) : typed).toStdString();
  return choice;
}

void PreferencesDialog::ShowZone() {
  const ZoneChoice choice = ChosenZone();
  // The list is enabled only for modes that read it, and its placeholder says what leaving it
  // empty means in that mode.
  zoneList_->setEnabled(ZoneUsed(choice.mode));
  zoneList_->lineEdit()->setPlaceholderText(
      choice.mode == ZoneMode::kFromFile    ? QStringLiteral("UTC")
      : choice.mode == ZoneMode::kAutomatic ? QStringLiteral("This computer's zone")
                                            : QStringLiteral("Type to search"));
  zoneListLabel_->setText(
      choice.mode == ZoneMode::kFromFile    ? QStringLiteral("Files without an offset")
      : choice.mode == ZoneMode::kAutomatic ? QStringLiteral("Phones without a position")
                                            : QStringLiteral("Zone"));
  const QString zone = QString::fromStdString(choice.zone);
  QString meaning;
  // Set only in the automatic mode; other modes leave it empty, which clears the tooltip.
  QString explained;  // a longer word where the line is too short for it
  switch (choice.mode) {
    case ZoneMode::kNone:
      meaning = QStringLiteral("The movie header's UTC time plus the time adjustment.");
      break;
    case ZoneMode::kNamed:
      if (choice.zone.empty()) {
        meaning = QStringLiteral("Choose a zone from the list.");
      } else if (const auto offset = OffsetNow(choice.zone)) {
        meaning = QStringLiteral("%1 is %2 now.").arg(zone, *offset);
      } else {
        meaning = QStringLiteral("\"%1\" is not a known time zone.").arg(zone);
      }
      break;
    case ZoneMode::kComputer: {
      const std::string computer = ComputerTimeZoneId();
      const auto offset = computer.empty() ? std::nullopt : OffsetNow(computer);
      meaning = offset ? QStringLiteral("This computer is in %1, %2 now.")
                             .arg(QString::fromStdString(computer), *offset)
                       : QStringLiteral("This computer's zone cannot be told.");
      break;
    }
    case ZoneMode::kFromFile:
      if (choice.zone.empty()) {
        meaning = QStringLiteral("The recording's own offset; UTC for a file without one.");
      } else if (const auto offset = OffsetNow(choice.zone)) {
        meaning = QStringLiteral("The recording's own offset; %1 (%2 now) for a file without one.")
                      .arg(zone, *offset);
      } else {
        meaning = QStringLiteral("\"%1\" is not a known time zone.").arg(zone);
      }
      break;
    case ZoneMode::kAutomatic: {
      QString fallback;
      if (choice.zone.empty()) {
        const std::string computer = ComputerTimeZoneId();
        const auto offset = computer.empty() ? std::nullopt : OffsetNow(computer);
        fallback = offset ? QStringLiteral("this computer's zone (%1, %2 now)")
                                .arg(QString::fromStdString(computer), *offset)
                          : QStringLiteral("UTC (this computer's zone cannot be told)");
      } else if (const auto offset = OffsetNow(choice.zone)) {
        fallback = QStringLiteral("%1 (%2 now)").arg(zone, *offset);
      } else {
        // With an unknown fallback zone the break leaves the switch here, skipping the rule text
        // and leaving the tooltip empty.
        meaning = QStringLiteral("\"%1\" is not a known time zone.").arg(zone);
        break;
      }
      meaning = QStringLiteral("Own offset; a phone's GPS position, else %1.").arg(fallback);
      explained = QStringLiteral(
                      "Each file by the first rule that applies: the recording's own offset "
                      "(a phone's capture date); for a phone, which records UTC, the zone at "
                      "its GPS position, else %1; any other camera as it recorded its local "
                      "time.")
                      .arg(fallback);
      break;
    }
  }
  zoneOffset_->setText(meaning);
  zoneOffset_->setToolTip(explained);
}

void PreferencesDialog::Read() {
  work_.language = language_->currentIndex();
  // An edit that holds no number keeps the last good value until OK refuses it.
  for (int i = 0; i < 6; ++i) ReadInt(adjust_[i], work_.*kAdjust[i].field);
  work_.outputSizeIndex = outputSize_->currentIndex();
  // The slider's tenths and the edit's Mbps are read separately; BitrateFromSlider and
  // BitrateFromEdit decide which one wins and set the other to match.
  work_.bitrateTenths = bitrate_->value();
  ReadFloat(mbpsEdit_, mbps_);
  followsSource_ = fromSource_->isChecked();
  work_.disableAudio = disableAudio_->isChecked();
  work_.hwDecode = decoding_->isChecked();
  work_.hwEncode = encoding_->isChecked();
  work_.speedUp = speedUp_->isChecked();
  ReadInt(speedUpFactor_, work_.speedUpFactor);
  work_.setCreationTime = creationTime_->isChecked();
  work_.setModificationTime = modificationTime_->isChecked();
  work_.renameOutput = rename_->isChecked();
  renamePattern_ = renameEdit_->text();
}

void PreferencesDialog::Consistency() {
  // Marked even when the values end up as they were: any user action counts as a change.
  modified_ = true;
  Read();
  renameEdit_->setEnabled(rename_->isChecked());
  // Following the source leaves no bit rate to choose.
  bitrate_->setEnabled(!followsSource_);
  mbpsEdit_->setEnabled(!followsSource_);
  speedUpFactor_->setEnabled(speedUp_->isChecked());
  ShowBackEnds();
}

// Chooses back ends from the copied table with the findings gathered in the constructor, so no
// device is probed again.
BackEndChoice PreferencesDialog::MetWith(BackEndRequest request) const {
  return ChooseBackEnds(request, probes_.table, probes_.answer);
}

void PreferencesDialog::ShowBackEnds() {
  QStringList lines;
  for (const std::string& line : DescribeBackEnds(probes_)) lines << QString::fromStdString(line);
  // The outcome follows the current check boxes and sizes in the working copy.
  const BackEndChoice choice = MetWith(BackEndRequestOf(JobDescriptionFrom(work_)));
  std::string outcome = choice.note;
  // A note that starts with the prefix loses it; a note that is empty is replaced by the names of
  // the chosen decoder and encoder.
  if (outcome.rfind(kHardwareNote, 0) == 0) outcome.erase(0, std::strlen(kHardwareNote));
  if (outcome.empty())
    outcome = std::string("Decoding: ") + choice.decoder->name +
              "; encoding: " + choice.encoder->name + ".";
  lines << QString::fromStdString(outcome);
  backEnds_->clear();
  for (const QString& line : lines) {
    auto* item = new QListWidgetItem(line, backEnds_);
    item->setToolTip(line);
  }
}

void PreferencesDialog::ClampAdjustment(int index) {
  // Consistency reads the edit first; if it holds no number, the field keeps its last good value,
  // which is already in range. A typed 14 months becomes 11 and -20 days becomes -16, and only
  // then is the edit's text rewritten.
  Consistency();
  int32_t& value = work_.*kAdjust[index].field;
  const int limit = kAdjust[index].limit;
  if (value < -limit || value > limit) {
    value = std::clamp(value, -limit, limit);
    adjust_[index]->setText(QString::number(value));
  }
}

void PreferencesDialog::ClampSpeedUp() {
  Consistency();
  int32_t value = 0;
  // Text that is not a number changes nothing here; Validate refuses it on OK.
  if (!ReadInt(speedUpFactor_, value)) return;
  const int32_t clamped = std::clamp(value, kMinSpeedUpFactor, kMaxSpeedUpFactor);
  work_.speedUpFactor = clamped;
  if (clamped != value) speedUpFactor_->setText(QString::number(clamped));
}

void PreferencesDialog::BitrateFromSlider() {
  Consistency();
  // The edit follows the slider: 125 tenths shows as "12.5".
  mbps_ = static_cast<float>(work_.bitrateTenths) / 10;
  mbpsEdit_->setText(FloatText(mbps_));
}

void PreferencesDialog::BitrateFromEdit() {
  Consistency();
  // Rounds half up to tenths, then clamps to the slider's range: 12.34 gives 123.4 + 0.5, floored
  // to 123, shown as "12.3". Slider and edit are then both set to the result.
  const double tenths = std::floor(static_cast<double>(mbps_) * 10 + 0.5);
  work_.bitrateTenths = static_cast<int32_t>(
      std::clamp(tenths, double{kMinBitrateTenths}, double{kMaxBitrateTenths}));
  mbps_ = static_cast<float>(work_.bitrateTenths) / 10;
  bitrate_->setValue(work_.bitrateTenths);
  mbpsEdit_->setText(FloatText(mbps_));
}

void PreferencesDialog::OutputSizeChosen() {
  Consistency();
  // The preset replaces the bit rate even when the bit rate follows the source; for example a
  // preset of 100 tenths shows as 10 Mbps. The index comes from an activated entry, so it lies
  // inside the table.
  work_.bitrateTenths = kPresetBitrate[work_.outputSizeIndex];
  mbps_ = static_cast<float>(work_.bitrateTenths) / 10;
  bitrate_->setValue(work_.bitrateTenths);
  mbpsEdit_->setText(FloatText(mbps_));
  if (work_.outputSizeIndex == kNativeSize && !followsSource_) {
    QMessageBox::warning(
        this, QStringLiteral("Warning"),
        QStringLiteral(
            "When you select to output the native resolution (i.e. the output video resolution "
            "is the same as input video's), you need to adjust bitrate accordingly. Typically "
            "the higher the video resolution, the higher the bitrate needed. Use the bitrates "
            "for other preset resolutions as references."));
  }
}

bool PreferencesDialog::Validate() {
  const auto refuse = [this](QLineEdit* edit, const QString& text) {
    QMessageBox::warning(this, QStringLiteral("Warning"), text);
    edit->setFocus();
    edit->selectAll();
    return false;
  };
  // Reads the edit text again instead of the working copy, because Read keeps the last good value
  // when an edit holds no number. The checks run in order: adjustments, speed-up factor, bit rate,
  // zone; the first failure puts the focus on its edit.
  int32_t scratch = 0;
  for (QLineEdit* edit : adjust_)
    if (!ReadInt(edit, scratch)) return refuse(edit, QStringLiteral("Please enter an integer."));
  if (!ReadInt(speedUpFactor_, scratch))
    return refuse(speedUpFactor_, QStringLiteral("Please enter an integer."));
  float number = 0;
  if (!ReadFloat(mbpsEdit_, number))
    return refuse(mbpsEdit_, QStringLiteral("Please enter a number."));
  const ZoneChoice zone = ChosenZone();
  const auto refuseZone = [this](const QString& text) {
    QMessageBox::warning(this, QStringLiteral("Warning"), text);
    zoneList_->setFocus();
    zoneList_->lineEdit()->selectAll();
    return false;
  };
  // An empty zone is refused only for a named zone; the other zone modes give empty a fallback
  // meaning.
  if (zone.mode == ZoneMode::kNamed && zone.zone.empty())
    return refuseZone(QStringLiteral("Please choose a time zone from the list."));
  // A name that is not listed is accepted only if IsKnownTimeZone knows it.
  if (ZoneUsed(zone.mode) && !zone.zone.empty() && !IsKnownTimeZone(zone.zone)) {
    return refuseZone(
        QStringLiteral("\"%1\" is not a known time zone. Please choose one from the list.")
            .arg(QString::fromStdString(zone.zone)));
  }
  return true;
}

void PreferencesDialog::FocusTimeZone() {
  // Takes effect when the dialog shows.
  zoneMode_->setFocus(Qt::OtherFocusReason);
}

void PreferencesDialog::accept() {
  // Validation comes first, so the clamps below only ever see numbers in the edits.
  if (!Validate()) return;
  if (modified_) {
    // Values typed but not yet confirmed by leaving their edit get their ranges here too.
    for (int i = 0; i < 6; ++i) ClampAdjustment(i);
    ClampSpeedUp();
    BitrateFromEdit();
    settings_.language = work_.language;
    for (const AdjustField& adjust : kAdjust) settings_.*adjust.field = work_.*adjust.field;
    settings_.outputSizeIndex = work_.outputSizeIndex;
    settings_.bitrateTenths = work_.bitrateTenths;
    // A record keeps its bytes unless the choice itself changed.
    if (followsSource_ != BitrateFollowsSource(settings_))
      SetBitrateFollowsSource(settings_, followsSource_);
    settings_.disableAudio = work_.disableAudio;
    settings_.speedUp = work_.speedUp;
    settings_.speedUpFactor = work_.speedUpFactor;
    settings_.hwDecode = work_.hwDecode;
    settings_.hwEncode = work_.hwEncode;
    settings_.setCreationTime = work_.setCreationTime;
    settings_.setModificationTime = work_.setModificationTime;
    settings_.renameOutput = work_.renameOutput;
    QString pattern = renamePattern_;
    if (pattern.size() > kMaxPatternUnits) {
      QMessageBox::warning(this, QStringLiteral("Warning"),
                           QStringLiteral("Custom format length too long, truncated."));
      // The cut never splits a surrogate pair: if unit 98 is a high surrogate, 98 units are kept
      // instead of 99.
      pattern.truncate(pattern.at(kMaxPatternUnits - 1).isHighSurrogate() ? kMaxPatternUnits - 1
                                                                          : kMaxPatternUnits);
    }
    SetFieldText(settings_.renamePattern, pattern.toStdString());
    // A record keeps its zone, or its lack of the block, unless the choice itself changed.
    const ZoneChoice zone = ChosenZone();
    // Compared with the choice read in the constructor, not with the record as it is now.
    if (zone.mode != zone_.mode || zone.zone != zone_.zone) SetZoneChoice(settings_, zone);
  }
  QDialog::accept();
}

}  // namespace quarvix
