#include "app/stamp_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "dialogs/zelo_button.h"
#include "stamp/format_tables.h"

namespace quarvix {
namespace {

using namespace control;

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
  const auto at = [left](int x, int y, int w, int h) { return QRect(left + x, 267 + y, w, h); };
  layout.Place(new QGroupBox(kind == Kind::kDate ? QStringLiteral("Date Stamp")
                                                 : QStringLiteral("Time Stamp")),
               ids_.group, at(0, 0, 213, 50));
  enable_ = layout.Place(new QCheckBox(QStringLiteral("Enable")), ids_.enable, at(6, 12, 40, 10));
  format_ = layout.Place(new QComboBox, ids_.format, at(48, 10, 112, 14));
  if (kind == Kind::kTime)
    for (const char* caption : kTimeFormatCaptions) format_->addItem(QString::fromLatin1(caption));
  layout.Place(new QLabel(QStringLiteral("x")), ids_.xLabel, at(6, 32, 7, 8));
  x_ = layout.Place(new QLineEdit, ids_.x, at(14, 30, 30, 12));
  layout.Place(new QLabel(QStringLiteral("y")), ids_.yLabel, at(48, 32, 7, 8));
  y_ = layout.Place(new QLineEdit, ids_.y, at(56, 30, 30, 12));
  auto* font = layout.Place(new QPushButton(QStringLiteral("Font")), ids_.font, at(90, 29, 28, 14));
  auto* duration =
      layout.Place(new QPushButton(QStringLiteral("Duration")), ids_.duration, at(121, 29, 36, 14));
  auto arrow = [&](const char* text, int id, int x, int y) {
    return layout.Place(new CZeloButton(QString::fromLatin1(text), id, repeat), id,
                        at(x, y, 14, 11));
  };
  dependents_ = {format_,
                 x_,
                 y_,
                 font,
                 duration,
                 arrow("^", ids_.up, 178, 9),
                 arrow("<", ids_.left, 163, 21),
                 arrow(">", ids_.right, 193, 21),
                 arrow("v", ids_.down, 178, 33)};

  connect(enable_, &QCheckBox::clicked, this, [this] {
    UpdateEnabling();
    Q_EMIT Changed();
  });
  connect(format_, &QComboBox::activated, this, [this](int index) {
    Q_EMIT Changed();
    if (index == 0) Q_EMIT CustomFormatRequested();
  });
  connect(font, &QPushButton::clicked, this, &StampGroup::FontRequested);
  connect(duration, &QPushButton::clicked, this, &StampGroup::DurationRequested);
  connect(x_, &QLineEdit::editingFinished, this, [this] { TakePosition(x_, posX_); });
  connect(y_, &QLineEdit::editingFinished, this, [this] { TakePosition(y_, posY_); });
}

void StampGroup::Show(const StampSettings& stamp) {
  enable_->setChecked(stamp.enabled != 0);
  format_->setCurrentIndex(stamp.formatIndex);
  posX_ = stamp.posX;
  posY_ = stamp.posY;
  x_->setText(QString::number(posX_));
  y_->setText(QString::number(posY_));
  UpdateEnabling();
}

void StampGroup::Store(StampSettings& stamp) const {
  stamp.enabled = enable_->isChecked() ? 1 : 0;
  stamp.formatIndex = std::max(0, format_->currentIndex());
  stamp.posX = posX_;
  stamp.posY = posY_;
}

void StampGroup::SetFormatCaptions(const QStringList& captions) {
  const int index = format_->currentIndex();
  format_->clear();
  format_->addItems(captions);
  format_->setCurrentIndex(std::min(index, static_cast<int>(captions.size()) - 1));
}

void StampGroup::SetIdle(bool idle) {
  idle_ = idle;
  UpdateEnabling();
}

bool StampGroup::Owns(int controlId) const {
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
  const QSize& limit = limit_;
  const bool horizontal = controlId == ids_.left || controlId == ids_.right;
  const int step = horizontal ? stepX : stepY;
  const bool increase = controlId == ids_.right || controlId == ids_.down;
  uint32_t& value = horizontal ? posX_ : posY_;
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
  for (QWidget* control : dependents_) control->setEnabled(idle_ && enable_->isChecked());
}

void StampGroup::TakePosition(QLineEdit* edit, uint32_t& value) {
  bool ok = false;
  const QString text = edit->text().trimmed();
  // Digits only: no sign, no spaces inside; a number too large for 32 bits is over any limit.
  const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c >= u'0' && c <= u'9';
  });
  uint64_t typed = text.toULongLong(&ok);
  if (!digits) {
    edit->setText(QString::number(value));
    Q_EMIT NotANumber();
    return;
  }
  if (!ok) typed = UINT64_MAX;
  const uint64_t limit =
      static_cast<uint64_t>(std::max(0, edit == x_ ? limit_.width() : limit_.height()));
  const auto taken = static_cast<uint32_t>(std::min(typed, limit));
  edit->setText(QString::number(taken));
  if (taken != value) {
    value = taken;
    Q_EMIT Changed();
  }
}

}  // namespace quarvix
