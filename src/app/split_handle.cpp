/*
 * Reports drags of a thin splitter bar through the callback given at construction and moves
 * nothing itself. A left press records the global x and calls the callback with (0, true). Each
 * move while held passes the distance from that press. Releasing the left button ends the drag.
 */
#include "app/split_handle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace quarvix {

SplitHandle::SplitHandle(std::function<void(int, bool)> dragged, QWidget* parent)
    : QWidget(parent), dragged_(std::move(dragged)) {
  setCursor(Qt::SplitHCursor);
  setToolTip(QStringLiteral("Drag to share the window's width between the preview and the list"));
}

void SplitHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  down_ = true;
  // Global coordinates keep the distance right even when the callback moves the bar under the
  // cursor.
  pressX_ = static_cast<int>(event->globalPosition().x());
  dragged_(0, true);
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a left press go to the base class, so hovering reports nothing.
  if (!down_) return QWidget::mouseMoveEvent(event);
  dragged_(static_cast<int>(event->globalPosition().x()) - pressX_, false);
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) down_ = false;
  QWidget::mouseReleaseEvent(event);
}

void SplitHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // The horizontal state makes the style draw the handle of a side-by-side split.
  option.state |= QStyle::State_Horizontal;
  style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
}

}  // namespace quarvix
