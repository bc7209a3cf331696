#include "dialogs/font_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dialogs/control_tooltips.h"
#include "dialogs/dialog_controls.h"

namespace quarvix {
namespace {

// Stamps are drawn at a fixed 96 dpi, whatever the screen.
constexpr int kStampDpi = 96;
constexpr int kMaxBrightness = 255;
constexpr std::array<int, 4> kRotations = {0, 90, 180, 270};

// A percentage the user can also type; it takes the value when the typing ends (Enter, Tab or a
// click elsewhere), not at every digit.
QSpinBox* PercentBox(QWidget* parent, int id, int maximum) {
  auto* box = Tag(new QSpinBox(parent), id);
  box->setRange(0, maximum);
  box->setSuffix(QStringLiteral("%"));
  box->setAlignment(Qt::AlignRight);
  box->setKeyboardTracking(false);
  return box;
}

// The smallest brightness that shows as `percent`: the percentage is rounded down, so typing a
// value and reading it back give the same number.
int BrightnessOfPercent(int percent) {
  return (percent * kMaxBrightness + 99) / 100;
}

QSlider* Trackbar(QWidget* parent, int id, int maximum) {
  auto* slider = Tag(new QSlider(Qt::Horizontal, parent), id);
  slider->setRange(0, maximum);
  slider->setPageStep(std::max(1, maximum / 10));
  slider->setMinimumWidth(160);
  return slider;
}

// Captions in StampAnchor's order.
constexpr const char* kAnchors[] = {"Absolute (position and point size)", "Top left", "Top right",
                                    "Bottom left", "Bottom right"};

struct PlacementField {
  const char* label;
  const char* name;  // in messages
  int id;
  int32_t AnchorPlacement::*field;
  int32_t minimum;  // hundredths of a percent
  int32_t maximum;
};
constexpr PlacementField kPlacementFields[3] = {
    {"Margin X", "The horizontal margin", FontDialog::kMarginX, &AnchorPlacement::marginX, 0,
     kMaxMargin},
    {"Margin Y", "The vertical margin", FontDialog::kMarginY, &AnchorPlacement::marginY, 0,
     kMaxMargin},
    {"Text height", "The text height", FontDialog::kTextHeight, &AnchorPlacement::height,
     kMinTextHeight, kMaxTextHeight},
};

// Hundredths of a percent as the edits show them: one decimal, two for a value that was stored
// finer (a project from the command line may hold one).
QString PercentText(int32_t hundredths) {
  return QString::number(hundredths / 100.0, 'f', hundredths % 10 == 0 ? 1 : 2);
}

}  // namespace

int32_t LogFontHeight(int32_t pointSizeTenths) {
  // Rounded to nearest, half away from zero, in 64 bits so no size can overflow.
  const int64_t product = int64_t{pointSizeTenths} * kStampDpi;
  const int64_t rounded = product >= 0 ? (product + 360) / 720 : (product - 360) / 720;
  return static_cast<int32_t>(-std::clamp<int64_t>(rounded, INT32_MIN + 1, INT32_MAX));
}

QFont FontFromLogFont(const LogFont& logFont, int32_t pointSizeTenths) {
  QFont font(QString::fromStdString(FieldText(logFont.lfFaceName)));
  if (pointSizeTenths > 0) {
    font.setPointSizeF(pointSizeTenths / 10.0);
  } else if (logFont.lfHeight != 0) {
    font.setPointSizeF(std::abs(static_cast<double>(logFont.lfHeight)) * 72 / kStampDpi);
  }
  // 0 is "any weight" in the description.
  if (logFont.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp(logFont.lfWeight, 1, 1000)));
  font.setItalic(logFont.lfItalic != 0);
  return font;
}

bool LogFontFromFont(const QFont& font, LogFont& logFont, int32_t& pointSizeTenths) {
  LogFont out = logFont;
  if (!SetFieldText(out.lfFaceName, font.family().toStdString())) return false;
  double points = font.pointSizeF();
  if (points <= 0 && font.pixelSize() > 0) points = font.pixelSize() * 72.0 / kStampDpi;
  const auto tenths = static_cast<int32_t>(std::lround(std::clamp(points, 0.1, 10000.0) * 10));
  out.lfHeight = LogFontHeight(tenths);
  out.lfWidth = 0;
  // Both scales run from 100 (thin) to 900 (black) with 400 for normal.
  out.lfWeight = font.weight();
  out.lfItalic = font.italic() ? 1 : 0;
  out.lfUnderline = 0;
  out.lfStrikeOut = 0;
  logFont = out;
  pointSizeTenths = tenths;
  return true;
}

FontDialog::FontDialog(StampSettings& stamp, std::function<void(int)> showHelp, QWidget* parent,
                       AnchorPlacement* placement)
    : QDialog(parent),
      stamp_(stamp),
      showHelp_(std::move(showHelp)),
      work_(stamp),
      placement_(placement),
      workPlacement_(placement ? *placement : AnchorPlacement{}) {
  setWindowTitle(QStringLiteral("Quarvix Stamp Font Attributes"));
  BuildControls();
  Show();
  Update();
  modified_ = false;
  ShowPercentages();
  ApplyControlTooltips(this, kTemplate);
}

void FontDialog::BuildControls() {
  auto* fontButton = Tag(new QPushButton(QStringLiteral("Font"), this), kFontButton);
  fontButton->setAutoDefault(false);
  uppercase_ = Tag(new QCheckBox(QStringLiteral("Uppercase"), this), kUppercase);
  outline_ = Tag(new QCheckBox(QStringLiteral("Outline"), this), kOutline);

  const auto group = [this](const char* title, QSlider*& slider, int sliderId, int maximum,
                            QSpinBox*& percent, int percentId, int percentMaximum) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    slider = Trackbar(box, sliderId, maximum);
    percent = PercentBox(box, percentId, percentMaximum);
    auto* row = new QHBoxLayout(box);
    row->addWidget(slider, 1);
    row->addWidget(percent);
    return box;
  };
  auto* fontGroup = group("Font Brightness", fontBrightness_, kFontBrightness, kMaxBrightness,
                          fontPercent_, kFontPercent, 100);
  auto* outlineGroup = group("Outline Brightness", outlineBrightness_, kOutlineBrightness,
                             kMaxBrightness, outlinePercent_, kOutlinePercent, 100);
  auto* transparencyGroup = group("Transparency", transparency_, kTransparency, kMaxTransparency,
                                  transparencyPercent_, kTransparencyPercent, kMaxTransparency);

  auto* rotateRow = new QHBoxLayout;
  rotateRow->addWidget(new QLabel(QStringLiteral("Rotate"), this));
  for (size_t i = 0; i < rotations_.size(); ++i) {
    rotations_[i] =
        Tag(new QRadioButton(QStringLiteral("%1 deg").arg(kRotations[i]), this), kRotationIds[i]);
    // Checks follow the working rotation, so the radios do not exclude each other on their own.
    rotations_[i]->setAutoExclusive(false);
    rotateRow->addWidget(rotations_[i]);
    connect(rotations_[i], &QRadioButton::clicked, this, [this, i] { Rotate(kRotations[i]); });
  }
  rotateRow->addStretch();

  auto* buttons = OkCancelHelp(this, kTemplate, showHelp_);

  auto* checks = new QHBoxLayout;
  checks->addWidget(fontButton);
  checks->addWidget(uppercase_);
  checks->addWidget(outline_);
  checks->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(checks);
  layout->addWidget(fontGroup);
  layout->addWidget(outlineGroup);
  layout->addWidget(transparencyGroup);
  layout->addLayout(rotateRow);
  if (placement_) BuildPlacement(layout);
  layout->addWidget(buttons);

  connect(fontButton, &QPushButton::clicked, this, &FontDialog::ChooseFont);
  connect(uppercase_, &QCheckBox::clicked, this, [this] { Update(); });
  connect(outline_, &QCheckBox::clicked, this, [this] { Update(); });
  // Any move counts (mouse release, keys, wheel); the percentage follows at once.
  for (QSlider* slider : {fontBrightness_, outlineBrightness_, transparency_}) {
    connect(slider, &QSlider::valueChanged, this, [this] {
      Update();
      ShowPercentages();
    });
  }
  // A typed percentage moves its slider, which does the rest.
  connect(fontPercent_, &QSpinBox::valueChanged, this,
          [this](int percent) { fontBrightness_->setValue(BrightnessOfPercent(percent)); });
  connect(outlinePercent_, &QSpinBox::valueChanged, this,
          [this](int percent) { outlineBrightness_->setValue(BrightnessOfPercent(percent)); });
  connect(transparencyPercent_, &QSpinBox::valueChanged, transparency_, &QSlider::setValue);
}

void FontDialog::BuildPlacement(QVBoxLayout* layout) {
  auto* group = Tag(new QGroupBox(QStringLiteral("Placement"), this), kPlacementGroup);
  anchor_ = Tag(new QComboBox(group), kAnchor);
  for (const char* anchor : kAnchors) anchor_->addItem(QString::fromLatin1(anchor));
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel(QStringLiteral("Anchor"), group), 0, 0);
  grid->addWidget(anchor_, 0, 1, 1, 6);
  for (size_t i = 0; i < placementEdits_.size(); ++i) {
    const PlacementField& field = kPlacementFields[i];
    auto* edit = Tag(new QLineEdit(group), field.id);
    edit->setAlignment(Qt::AlignRight);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00")) + 16);
    placementEdits_[i] = edit;
    // Margin X and Y side by side, the height below them.
    const int row = 1 + static_cast<int>(i) / 2;
    const int column = static_cast<int>(i) % 2 * 4;
    auto* label = new QLabel(QString::fromLatin1(field.label), group);
    label->setBuddy(edit);
    grid->addWidget(label, row, column);
    grid->addWidget(edit, row, column + 1);
    grid->addWidget(new QLabel(QStringLiteral("%"), group), row, column + 2);
    connect(edit, &QLineEdit::editingFinished, this, [this, i] { ReadPlacement(i); });
  }
  // On one line: wrapped, the grid gives it the height of one line at some scales, and cuts it.
  auto* note =
      new QLabel(QStringLiteral("Margins and height in % of the picture's shorter side."), group);
  grid->addWidget(note, 3, 0, 1, 7);
  grid->setColumnMinimumWidth(3, 24);
  grid->setColumnStretch(3, 1);
  grid->setColumnStretch(7, 1);
  layout->addWidget(group);
  connect(anchor_, &QComboBox::activated, this, [this] { Update(); });
}

void FontDialog::ShowPlacement() {
  if (!placement_) return;
  anchor_->setCurrentIndex(static_cast<int>(workPlacement_.anchor));
  for (size_t i = 0; i < placementEdits_.size(); ++i)
    placementEdits_[i]->setText(PercentText(workPlacement_.*kPlacementFields[i].field));
}

void FontDialog::ReadPlacement(size_t index) {
  if (!placement_) return;
  const PlacementField& field = kPlacementFields[index];
  QLineEdit* edit = placementEdits_[index];
  int32_t& value = workPlacement_.*field.field;
  // Leaving an edit that still shows its value changes nothing.
  if (edit->text().trimmed() == PercentText(value)) return;
  bool ok = false;
  const double percent = edit->text().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(percent)) return;
  const auto typed = static_cast<int32_t>(std::lround(std::clamp(percent, -1e6, 1e6) * 10) * 10);
  const int32_t clamped = std::clamp(typed, field.minimum, field.maximum);
  const bool changed = clamped != value;
  value = clamped;
  edit->setText(PercentText(clamped));
  if (changed) Update();
  if (clamped != typed) {
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("%1 must be between %2 and %3 %; it is set to %4 %.")
                             .arg(QString::fromLatin1(field.name), PercentText(field.minimum),
                                  PercentText(field.maximum), PercentText(clamped)));
  }
}

bool FontDialog::Validate() {
  if (!placement_) return true;
  for (QLineEdit* edit : placementEdits_) {
    bool ok = false;
    const double percent = edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(percent)) {
      QMessageBox::warning(this, QStringLiteral("Warning"),
                           QStringLiteral("Please enter a number."));
      edit->setFocus();
      edit->selectAll();
      return false;
    }
  }
  return true;
}

void FontDialog::Show() {
  uppercase_->setChecked(work_.uppercase != 0);
  outline_->setChecked(work_.outline != 0);
  // Quietly: a moved trackbar reads all of them back, before the others hold their values.
  const QSignalBlocker blockFont(fontBrightness_);
  const QSignalBlocker blockOutline(outlineBrightness_);
  const QSignalBlocker blockTransparency(transparency_);
  // The trackbars clamp what a file could have put out of range.
  fontBrightness_->setValue(work_.fontBrightness);
  outlineBrightness_->setValue(work_.outlineBrightness);
  transparency_->setValue(work_.transparency);
  ShowPlacement();
}

void FontDialog::Update() {
  modified_ = true;
  work_.uppercase = uppercase_->isChecked() ? 1 : 0;
  work_.outline = outline_->isChecked() ? 1 : 0;
  work_.fontBrightness = fontBrightness_->value();
  work_.outlineBrightness = outlineBrightness_->value();
  work_.transparency = transparency_->value();
  outlineBrightness_->setEnabled(outline_->isChecked());
  outlinePercent_->setEnabled(outline_->isChecked());
  for (size_t i = 0; i < rotations_.size(); ++i)
    rotations_[i]->setChecked(work_.rotation == kRotations[i]);
  if (placement_) {
    workPlacement_.anchor = static_cast<StampAnchor>(std::max(anchor_->currentIndex(), 0));
    // The margins and height keep their values while an absolute stamp does not use them.
    for (QLineEdit* edit : placementEdits_)
      edit->setEnabled(workPlacement_.anchor != StampAnchor::kAbsolute);
  }
}

void FontDialog::ShowPercentages() {
  // Quietly: the boxes follow the sliders, and their own changes move the sliders.
  const QSignalBlocker blockFont(fontPercent_);
  const QSignalBlocker blockOutline(outlinePercent_);
  const QSignalBlocker blockTransparency(transparencyPercent_);
  fontPercent_->setValue(work_.fontBrightness * 100 / kMaxBrightness);
  outlinePercent_->setValue(work_.outlineBrightness * 100 / kMaxBrightness);
  transparencyPercent_->setValue(work_.transparency);
}

void FontDialog::Rotate(int degrees) {
  work_.rotation = degrees;
  Update();
}

void FontDialog::ChooseFont() {
  // The chooser lists installed families only; a face that the font matching substitutes
  // ("Arial" drawn as Liberation Sans) opens on the family actually drawn.
  QFont font = FontFromLogFont(work_.font, work_.pointSizeTenths);
  font.setFamily(QFontInfo(font).family());
  QFontDialog chooser(font, this);
  chooser.setWindowTitle(QStringLiteral("Font"));
  chooser.setOption(QFontDialog::DontUseNativeDialog);
  chooser.setOption(QFontDialog::ScalableFonts);
  // Underline and strike-out are not part of a stamp's look. Greyed rather than hidden: the
  // sample shares their row and would shrink with them.
  for (QGroupBox* box : chooser.findChildren<QGroupBox*>())
    if (!box->findChildren<QCheckBox*>().isEmpty()) box->setEnabled(false);
  if (chooser.exec() == QDialog::Accepted &&
      !LogFontFromFont(chooser.selectedFont(), work_.font, work_.pointSizeTenths)) {
    QMessageBox::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("The font name is too long; the font is unchanged."));
  }
  Update();
}

void FontDialog::accept() {
  if (!Validate()) return;
  // A percentage typed but not yet confirmed counts, as it shows.
  for (QSpinBox* box : {fontPercent_, outlinePercent_, transparencyPercent_}) box->interpretText();
  // Values typed but not yet confirmed by leaving their edit are taken (and corrected) here.
  for (size_t i = 0; i < placementEdits_.size(); ++i) ReadPlacement(i);
  if (modified_) {
    if (placement_) *placement_ = workPlacement_;
    stamp_.font = work_.font;
    stamp_.pointSizeTenths = work_.pointSizeTenths;
    stamp_.uppercase = work_.uppercase;
    stamp_.fontBrightness = work_.fontBrightness;
    stamp_.outline = work_.outline;
    stamp_.outlineBrightness = work_.outlineBrightness;
    stamp_.transparency = work_.transparency;
    stamp_.rotation = work_.rotation;
  }
  QDialog::accept();
}

bool EditFontAttributes(QWidget* parent, StampSettings& stamp, std::function<void(int)> showHelp,
                        AnchorPlacement* placement) {
  FontDialog dialog(stamp, std::move(showHelp), parent, placement);
  return dialog.exec() == QDialog::Accepted && dialog.Modified();
}

}  // namespace quarvix
