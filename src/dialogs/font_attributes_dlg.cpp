/*
 * Converts between the stamp's font description and toolkit fonts at a fixed 96 dpi, and runs a
 * font attribute dialog on a working copy of the stamp. The check boxes, three trackbars and four
 * rotation radios feed Update, which reads all of them into the copy. The trackbars also refresh
 * the read-only percentage fields. Show writes the copy into the controls with the trackbar
 * signals blocked, and accept copies the look fields back only when modified_ is set.
 */
#include "dialogs/font_attributes_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quarvix {
namespace {

// Stamps are drawn at a fixed 96 dpi, whatever the screen.
constexpr int kStampDpi = 96;
constexpr int kMaxBrightness = 255;
// The rotation each radio stands for, in the order of kRotationIds and rotations_.
constexpr std::array<int, 4> kRotations = {0, 90, 180, 270};

template <typename W>
W* Tag(W* widget, int id) {
  widget->setProperty("controlId", id);
  return widget;
}

// A read-only percentage display that takes no focus, sized to fit "0000%" plus a margin.
QLineEdit* PercentEdit(QWidget* parent, int id) {
  auto* edit = Tag(new QLineEdit(parent), id);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAlignment(Qt::AlignRight);
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000%")) + 12);
  return edit;
}

QSlider* Trackbar(QWidget* parent, int id, int maximum) {
  auto* slider = Tag(new QSlider(Qt::Horizontal, parent), id);
  slider->setRange(0, maximum);
  // The page step is a tenth of the range, at least 1: for example 25 for the 0 to 255 brightness.
  slider->setPageStep(std::max(1, maximum / 10));
  slider->setMinimumWidth(160);
  return slider;
}

QString Percent(int value) {
  return QStringLiteral("%1%").arg(value);
}

}  // namespace

int32_t LogFontHeight(int32_t pointSizeTenths) {
  // Rounded to nearest, half away from zero, in 64 bits so no size can overflow.
  const int64_t product = int64_t{pointSizeTenths} * kStampDpi;
  // Tenths of a point times 96 dpi, divided by 72 points per inch and by 10, gives pixels; hence
  // 720, and 360 is its half. For example, 9.5 pt is 95 * 96 = 9120, and (9120 + 360) / 720 = 13.
  const int64_t rounded = product >= 0 ? (product + 360) / 720 : (product - 360) / 720;
  // The lower bound INT32_MIN + 1 keeps the negation from overflowing.
  return static_cast<int32_t>(-std::clamp<int64_t>(rounded, INT32_MIN + 1, INT32_MAX));
}

QFont FontFromLogFont(const LogFont& logFont, int32_t pointSizeTenths) {
  QFont font(QString::fromStdString(FieldText(logFont.lfFaceName)));
  // A stored point size wins. Without one, the pixel height is turned back into points: -16 gives
  // 16 * 72 / 96 = 12 points. With neither, the font keeps the toolkit's default size.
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
  // Works on a copy, so a face name that does not fit leaves both outputs untouched.
  LogFont out = logFont;
  if (!SetFieldText(out.lfFaceName, font.family().toStdString())) return false;
  double points = font.pointSizeF();
  // Covers a font sized in pixels: 16 px gives 12 points at 96 dpi.
  if (points <= 0 && font.pixelSize() > 0) points = font.pixelSize() * 72.0 / kStampDpi;
  // The clamp to 0.1 through 10000 points keeps tenths between 1 and 100000, so a font with no
  // size still gets one.
  const auto tenths = static_cast<int32_t>(std::lround(std::clamp(points, 0.1, 10000.0) * 10));
  out.lfHeight = LogFontHeight(tenths);
  // Width, underline and strike-out are reset whatever the description held.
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

CZeloBrightness::CZeloBrightness(StampSettings& stamp, std::function<void(int)> showHelp,
                                 QWidget* parent)
    : QDialog(parent), stamp_(stamp), showHelp_(std::move(showHelp)), work_(stamp) {
  setWindowTitle(QStringLiteral("Zelo Stamp Font Attributes"));
  BuildControls();
  Show();
  Update();
  // Update marks the copy modified while reading back what Show wrote. Clearing the flag means
  // opening the dialog alone is no change.
  modified_ = false;
  // Runs after Update, so it shows the values the trackbars hold after clamping.
  ShowPercentages();
}

void CZeloBrightness::BuildControls() {
  auto* fontButton = Tag(new QPushButton(QStringLiteral("Font"), this), kFontButton);
  // Not auto-default, so this button does not take over Enter when it has the focus.
  fontButton->setAutoDefault(false);
  uppercase_ = Tag(new QCheckBox(QStringLiteral("Uppercase"), this), kUppercase);
  outline_ = Tag(new QCheckBox(QStringLiteral("Outline"), this), kOutline);

  // Builds one titled group holding a trackbar and its percentage field, and hands both back
  // through the references.
  const auto group = [this](const char* title, QSlider*& slider, int sliderId, int maximum,
                            QLineEdit*& percent, int percentId) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    slider = Trackbar(box, sliderId, maximum);
    percent = PercentEdit(box, percentId);
    auto* row = new QHBoxLayout(box);
    row->addWidget(slider, 1);
    row->addWidget(percent);
    return box;
  };
  auto* fontGroup = group("Font Brightness", fontBrightness_, kFontBrightness, kMaxBrightness,
                          fontPercent_, kFontPercent);
  auto* outlineGroup = group("Outline Brightness", outlineBrightness_, kOutlineBrightness,
                             kMaxBrightness, outlinePercent_, kOutlinePercent);
  auto* transparencyGroup = group("Transparency", transparency_, kTransparency, kMaxTransparency,
                                  transparencyPercent_, kTransparencyPercent);

  auto* rotateRow = new QHBoxLayout;
  rotateRow->addWidget(new QLabel(QStringLiteral("Rotate"), this));
  for (size_t i = 0; i < rotations_.size(); ++i) {
    rotations_[i] =
        Tag(new QRadioButton(QStringLiteral("%1 deg").arg(kRotations[i]), this), kRotationIds[i]);
    // Checks follow the working rotation, so the radios do not exclude each other on their own.
    rotations_[i]->setAutoExclusive(false);
    rotateRow->addWidget(rotations_[i]);
    // A click on a checked radio would uncheck it; Rotate's Update checks it again.
    connect(rotations_[i], &QRadioButton::clicked, this, [this, i] { Rotate(kRotations[i]); });
  }
  rotateRow->addStretch();

  auto* buttons = new QDialogButtonBox(this);
  Tag(buttons->addButton(QDialogButtonBox::Ok), 1);
  Tag(buttons->addButton(QDialogButtonBox::Cancel), 2);
  Tag(buttons->addButton(QDialogButtonBox::Help), 9);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
    // Opens help topic 0x20000 + 160, and only when a callback was given.
    if (showHelp_) showHelp_(0x20000 + kTemplate);
  });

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
  layout->addWidget(buttons);

  connect(fontButton, &QPushButton::clicked, this, &CZeloBrightness::ChooseFont);
  connect(uppercase_, &QCheckBox::clicked, this, [this] { Update(); });
  connect(outline_, &QCheckBox::clicked, this, [this] { Update(); });
  // Any move counts (mouse release, keys, wheel); the percentage follows at once.
  for (QSlider* slider : {fontBrightness_, outlineBrightness_, transparency_}) {
    connect(slider, &QSlider::valueChanged, this, [this] {
      Update();
      ShowPercentages();
    });
  }
}

void CZeloBrightness::Show() {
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
}

void CZeloBrightness::Update() {
  modified_ = true;
  work_.uppercase = uppercase_->isChecked() ? 1 : 0;
  work_.outline = outline_->isChecked() ? 1 : 0;
  work_.fontBrightness = fontBrightness_->value();
  work_.outlineBrightness = outlineBrightness_->value();
  work_.transparency = transparency_->value();
  // The outline brightness can be moved only with the outline on; its value is kept while
  // disabled.
  outlineBrightness_->setEnabled(outline_->isChecked());
  // The radios follow work_.rotation. A rotation other than 0, 90, 180 or 270 leaves all four
  // unchecked.
  for (size_t i = 0; i < rotations_.size(); ++i)
    rotations_[i]->setChecked(work_.rotation == kRotations[i]);
}

void CZeloBrightness::ShowPercentages() {
  // Brightness 0 to 255 is shown as a percentage rounded down: 128 shows 12800 / 255 = 50%.
  // Transparency is shown as its value unchanged.
  fontPercent_->setText(Percent(work_.fontBrightness * 100 / kMaxBrightness));
  outlinePercent_->setText(Percent(work_.outlineBrightness * 100 / kMaxBrightness));
  transparencyPercent_->setText(Percent(work_.transparency));
}

void CZeloBrightness::Rotate(int degrees) {
  work_.rotation = degrees;
  Update();
}

void CZeloBrightness::ChooseFont() {
  // The chooser lists installed families only; a face that the font matching substitutes
  // ("Arial" drawn as Liberation Sans) opens on the family actually drawn.
  QFont font = FontFromLogFont(work_.font, work_.pointSizeTenths);
  font.setFamily(QFontInfo(font).family());
  QFontDialog chooser(font, this);
  chooser.setWindowTitle(QStringLiteral("Font"));
  // The non-native chooser is needed so its check box groups can be found and greyed below.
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

void CZeloBrightness::accept() {
  // Only the look fields go back; the stamp's other settings are not touched.
  if (modified_) {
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

bool EditFontAttributes(QWidget* parent, StampSettings& stamp, std::function<void(int)> showHelp) {
  CZeloBrightness dialog(stamp, std::move(showHelp), parent);
  // True only when the dialog ends with OK after a change.
  return dialog.exec() == QDialog::Accepted && dialog.Modified();
}

}  // namespace quarvix
