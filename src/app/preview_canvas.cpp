/*
 * Draws a two-line border round the frame, then gives the area two pixels inside it to the painter
 * the preview area set, or fills that area with a flat colour while none is set; every resize is
 * announced through Resized.
 */
#include "app/preview_canvas.h"

#include <QPainter>

namespace quarvix {

PreviewCanvas::PreviewCanvas(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outline = rect().adjusted(0, 0, -1, -1);
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(outline);
  painter.setPen(Qt::white);
  painter.drawRect(outline.adjusted(1, 1, -1, -1));
  const QRect inside = rect().adjusted(2, 2, -2, -2);
  if (painter_)
    painter_(painter, inside);
  else
    painter.fillRect(inside, QColor(124, 0, 124));
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Q_EMIT Resized();
}

}  // namespace quarvix
