/*
 * Draws the program icon at 16, 32, 48 and 64 pixels, each size painted on its own grid of 16
 * units so the shapes stay sharp instead of being scaled from one bitmap. Each size gets a purple
 * rounded frame, white sprocket holes along its top and bottom, and a yellow bar, and all four are
 * gathered into one QIcon.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace quarvix {

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 48 px the unit is 3, so the frame spans x 1.5 to 46.5 and y 6 to 42.
    const qreal unit = size / 16.0;
    painter.setBrush(QColor(124, 0, 124));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5 * unit, 2 * unit, 15 * unit, 12 * unit), 2 * unit, 2 * unit);
    // Sprocket holes along the top and bottom edges.
    painter.setBrush(Qt::white);
    // The holes start at x = 2, 5.5, 9 and 12.5 units, so the last one ends at 14, inside the
    // frame's right edge at 15.5.
    for (int i = 0; i < 4; ++i) {
      painter.drawRect(QRectF((2 + 3.5 * i) * unit, 3 * unit, 1.5 * unit, 1 * unit));
      painter.drawRect(QRectF((2 + 3.5 * i) * unit, 12 * unit, 1.5 * unit, 1 * unit));
    }
    // The stamp: a bar in the picture's corner.
    painter.setBrush(QColor(255, 220, 0));
    painter.drawRect(QRectF(2 * unit, 5.5 * unit, 7 * unit, 2 * unit));
    // Painting ends before the pixmap is handed to the icon, so the icon receives the finished
    // picture.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace quarvix
