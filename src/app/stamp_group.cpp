/*
 * Builds one date or time stamp group into the shared layout, choosing control ids and a left
 * offset by Kind. It keeps the window's copies of the stamp's enabled flag, format index, pixel
 * position and anchor placement. Show and ShowPlacement push values into the controls. Edits are
 * taken back on editingFinished: as pixels when the placement is absolute, as margins in
 * hundredths of a percent otherwise. Store copies the flag, format and pixels out. The caller
 * finds which group an arrow belongs to with Owns and then calls Nudge.
 */
#include "app/stamp_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "dialogs/repeat_button.h"
#include "stamp/format_tables.h"

namespace quarvix {
namespace {

using namespace control;

// "3", "3.5", "3.25": hundredths of a percent as the edit shows them.
QString PercentText(int32_t hundredths) {
  // 350 gives "3.50", then "3.5 %"; 300 loses its zeros and then its dot, giving "3 %".
  QString text = QString::number(hundredths / 100.0, 'f', 2);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text + QStringLiteral(" %");
}

// A typed percentage ("3", "3.5 %", "2,75") in hundredths; nothing for any other text.
std::optional<int64_t> ParsePercent(QString text) {
  text = text.trimmed();
  if (text.endsWith(QLatin1Char('%'))) text.chop(1);
  // "2,75 %" becomes "2.75". The check that follows allows only digits and dots, which refuses
  // signs and exponents.
  text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
  if (text.isEmpty() || !std::all_of(text.begin(), text.end(),
                                     [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; }))
    return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  // Capping at 1e6 before scaling keeps the product well inside int64; "3.456" gives 345.6, which
  // rounds to 346.
  return static_cast<int64_t>(std::llround(std::min(value, 1e6) * 100));
}

const char* CornerName(StampAnchor anchor) {
  switch (anchor) {
    case StampAnchor::kTopLeft:
      return "top left";
    case StampAnchor::kTopRight:
      return "top right";
    case StampAnchor::kBottomLeft:
      return "bottom left";
    case StampAnchor::kBottomRight:
      return "bottom right";
    case StampAnchor::kAbsolute:
      break;
  }
  return "";
}

}  // namespace

StampGroup::StampGroup(Kind kind, ControlLayout& layout, AutoRepeat& repeat, QObject* parent)
    : QObject(parent),
      ids_(kind == Kind::kDate
               ? Ids{kDateGroup, kDateEnable, kDateFormat, kDateX, kDateY, kDateXLabel, kDateYLabel,
                     kDateFont, kDateDuration, kDateUp, kDateDown, kDateLeft, kDateRight}
               : Ids{kTimeGroup, kTimeEnable, kTimeFormat, kTimeX, kTimeY, kTimeXLabel, kTimeYLabel,
                     kTimeFont, kTimeDuration, kTimeUp, kTimeDown, kTimeLeft, kTimeRight}) {
  // Both groups share one layout, the time group 216 units to the right.
  const int left = kind == Kind::kDate ? 3 : 219;
  // Units are offset by the group's left edge and 267 down; the time group's x edit, for example,
  // lands at 219 + 14.
  const auto at = [left](int x, int y, int w, int h) { return QRect(left + x, 267 + y, w, h); };
  layout.Place(new QGroupBox(kind == Kind::kDate ? QStringLiteral("Date Stamp")
                                                 : QStringLiteral("Time Stamp")),
               ids_.group, at(0, 0, 213, 50));
  enable_ = layout.Place(new QCheckBox(QStringLiteral("Enable")), ids_.enable, at(6, 12, 40, 10));
  format_ = layout.Place(new QComboBox, ids_.format, at(48, 10, 112, 14));
  // Only the time list is filled here; the date list stays empty until SetFormatCaptions.
  if (kind == Kind::kTime)
    for (const char* caption : kTimeFormatCaptions) format_->addItem(QString::fromLatin1(caption));
  xLabel_ = layout.Place(new QLabel(QStringLiteral("x")), ids_.xLabel, at(6, 32, 7, 8));
  x_ = layout.Place(new QLineEdit, ids_.x, at(14, 30, 30, 12));
  yLabel_ = layout.Place(new QLabel(QStringLiteral("y")), ids_.yLabel, at(48, 32, 7, 8));
  y_ = layout.Place(new QLineEdit, ids_.y, at(56, 30, 30, 12));
  auto* font = layout.Place(new QPushButton(QStringLiteral("Font")), ids_.font, at(90, 29, 28, 14));
  auto* duration =
      layout.Place(new QPushButton(QStringLiteral("Duration")), ids_.duration, at(121, 29, 36, 14));
  // Each arrow is a RepeatButton carrying its control id and the shared AutoRepeat.
  auto arrow = [&](const char* text, int id, int x, int y) {
    return layout.Place(new RepeatButton(QString::fromLatin1(text), id, repeat), id,
                        at(x, y, 14, 11));
  };
  // These controls turn grey together whenever the stamp is disabled or a run is going.
  dependents_ = {format_,
                 x_,
                 y_,
                 font,
                 duration,
                 arrow("^", ids_.up, 178, 9),
                 arrow("<", ids_.left, 163, 21),
                 arrow(">", ids_.right, 193, 21),
                 arrow("v", ids_.down, 178, 33)};

  // The check's clicked signal and the list's activated signal fire only on user action. Show's
  // setChecked and setCurrentIndex therefore emit no Changed.
  connect(enable_, &QCheckBox::clicked, this, [this] {
    UpdateEnabling();
    Q_EMIT Changed();
  });
  connect(format_, &QComboBox::activated, this, [this](int index) {
    Q_EMIT Changed();
    // Entry 0 is the custom format; Changed is emitted first, then the custom format is asked for.
    if (index == 0) Q_EMIT CustomFormatRequested();
  });
  connect(font, &QPushButton::clicked, this, &StampGroup::FontRequested);
  connect(duration, &QPushButton::clicked, this, &StampGroup::DurationRequested);
  connect(x_, &QLineEdit::editingFinished, this, [this] {
    // The current anchor decides how the text is read, so the same edit holds pixels or a margin.
    if (placement_.anchor == StampAnchor::kAbsolute)
      TakePosition(x_, posX_);
    else
      TakeMargin(x_, placement_.marginX);
  });
  connect(y_, &QLineEdit::editingFinished, this, [this] {
    if (placement_.anchor == StampAnchor::kAbsolute)
      TakePosition(y_, posY_);
    else
      TakeMargin(y_, placement_.marginY);
  });
}

void StampGroup::Show(const StampSettings& stamp) {
  enable_->setChecked(stamp.enabled != 0);
  format_->setCurrentIndex(stamp.formatIndex);
  posX_ = stamp.posX;
  posY_ = stamp.posY;
  ShowPosition();
  // The enabling follows the check just set.
  UpdateEnabling();
}

void StampGroup::ShowPlacement(const AnchorPlacement& placement) {
  placement_ = placement;
  ShowPosition();
}

void StampGroup::ShowPosition() {
  if (placement_.anchor == StampAnchor::kAbsolute) {
    // Absolute placement: the edits show pixels and the labels read x and y.
    x_->setText(QString::number(posX_));
    y_->setText(QString::number(posY_));
    x_->setToolTip(QStringLiteral("The stamp's left edge, in pixels of the output picture"));
    y_->setToolTip(QStringLiteral("The stamp's top edge, in pixels of the output picture"));
    xLabel_->setText(QStringLiteral("x"));
    yLabel_->setText(QStringLiteral("y"));
    return;
  }
  const bool right =
      placement_.anchor == StampAnchor::kTopRight || placement_.anchor == StampAnchor::kBottomRight;
  const bool bottom = placement_.anchor == StampAnchor::kBottomLeft ||
                      placement_.anchor == StampAnchor::kBottomRight;
  x_->setText(PercentText(placement_.marginX));
  y_->setText(PercentText(placement_.marginY));
  const QString corner = QString::fromLatin1(CornerName(placement_.anchor));
  const QString tip = QStringLiteral(
      "The stamp sits in the picture's %1 corner. Its margin from the %2 edge, in percent of "
      "the picture's shorter side (0 to %3). Font... moves it to another corner.");
  // The first arg fills the corner and edge; the second fills the largest margin in whole percent.
  // For a top right stamp, the x tip names the right edge and the y tip the top edge.
  x_->setToolTip(tip.arg(corner, right ? QStringLiteral("right") : QStringLiteral("left"))
                     .arg(kMaxMargin / 100));
  y_->setToolTip(tip.arg(corner, bottom ? QStringLiteral("bottom") : QStringLiteral("top"))
                     .arg(kMaxMargin / 100));
  // The labels name the edge each margin counts from.
  xLabel_->setText(right ? QStringLiteral("R") : QStringLiteral("L"));
  yLabel_->setText(bottom ? QStringLiteral("B") : QStringLiteral("T"));
}

void StampGroup::Store(StampSettings& stamp) const {
  stamp.enabled = enable_->isChecked() ? 1 : 0;
  // An empty list reports index -1, which is stored as 0.
  stamp.formatIndex = std::max(0, format_->currentIndex());
  stamp.posX = posX_;
  stamp.posY = posY_;
}

void StampGroup::SetFormatCaptions(const QStringList& captions) {
  const int index = format_->currentIndex();
  format_->clear();
  format_->addItems(captions);
  // The old index is kept when the new list is long enough, or else the last entry is selected; an
  // empty list leaves -1.
  format_->setCurrentIndex(std::min(index, static_cast<int>(captions.size()) - 1));
}

void StampGroup::SetIdle(bool idle) {
  idle_ = idle;
  UpdateEnabling();
}

bool StampGroup::Owns(int controlId) const {
  // Only the four arrows count, not the group's other controls.
  return controlId == ids_.up || controlId == ids_.down || controlId == ids_.left ||
         controlId == ids_.right;
}

void StampGroup::SetFormatDelegate(QAbstractItemDelegate* delegate) {
  format_->setItemDelegate(delegate);
}

QPoint StampGroup::Direction(int controlId) const {
  if (controlId == ids_.left) return {-1, 0};
  if (controlId == ids_.right) return {1, 0};
  if (controlId == ids_.up) return {0, -1};
  if (controlId == ids_.down) return {0, 1};
  return {};
}

void StampGroup::Nudge(int controlId, int stepX, int stepY) {
  // Moves stay within 0..limit. For example, x 1895 with limit 1900 and step 10 right gives 1900;
  // x 3 moved 10 left gives 0. At either bound nothing changes and no signal fires.
  const QSize& limit = limit_;
  const bool horizontal = controlId == ids_.left || controlId == ids_.right;
  const int step = horizontal ? stepX : stepY;
  const bool increase = controlId == ids_.right || controlId == ids_.down;
  uint32_t& value = horizontal ? posX_ : posY_;
  // A negative limit counts as 0.
  const uint32_t max =
      static_cast<uint32_t>(std::max(0, horizontal ? limit.width() : limit.height()));
  const uint32_t by = static_cast<uint32_t>(step);
  if (increase && value < max)
    value = std::min(value + by, max);
  else if (!increase && value != 0)
    value = by < value ? value - by : 0;
  else
    return;
  (horizontal ? x_ : y_)->setText(QString::number(value));
  Q_EMIT Changed();
}

void StampGroup::UpdateEnabling() {
  enable_->setEnabled(idle_);
  // The check is usable only while idle; the rest also need the check ticked.
  for (QWidget* control : dependents_) control->setEnabled(idle_ && enable_->isChecked());
}

void StampGroup::TakeMargin(QLineEdit* edit, int32_t& margin) {
  const std::optional<int64_t> typed = ParsePercent(edit->text());
  // Text that is not a percentage brings back the old margin and emits NotAMargin.
  if (!typed) {
    edit->setText(PercentText(margin));
    Q_EMIT NotAMargin();
    return;
  }
  // A typed value is clamped to 0..kMaxMargin and written back in the edit's own form, so "3.50"
  // shows as "3.5 %".
  const auto taken = static_cast<int32_t>(std::clamp<int64_t>(*typed, 0, kMaxMargin));
  edit->setText(PercentText(taken));
  // An unchanged margin emits nothing.
  if (taken == margin) return;
  margin = taken;
  // An anchored edit emits MarginsEdited with the whole placement, not Changed.
  Q_EMIT MarginsEdited(placement_);
}

void StampGroup::TakePosition(QLineEdit* edit, uint32_t& value) {
  bool ok = false;
  const QString text = edit->text().trimmed();
  // Digits only: no sign, no spaces inside; a number too large for 32 bits is over any limit.
  const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c >= u'0' && c <= u'9';
  });
  uint64_t typed = text.toULongLong(&ok);
  // Text that is not all digits brings back the old value and emits NotANumber.
  if (!digits) {
    edit->setText(QString::number(value));
    Q_EMIT NotANumber();
    return;
  }
  // Digits too many for 64 bits count as the largest value. For example, with a limit width of
  // 1900, "99999999999999999999" is taken as 1900.
  if (!ok) typed = UINT64_MAX;
  const uint64_t limit =
      static_cast<uint64_t>(std::max(0, edit == x_ ? limit_.width() : limit_.height()));
  const auto taken = static_cast<uint32_t>(std::min(typed, limit));
  edit->setText(QString::number(taken));
  // Changed fires only when the clamped value differs, though the edit text is always rewritten.
  if (taken != value) {
    value = taken;
    Q_EMIT Changed();
  }
}

}  // namespace quarvix
