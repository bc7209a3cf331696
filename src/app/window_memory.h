// What the window looked like when it was closed, brought back at the next start: its size and
// place, the share of the width the files column takes and the preview's zoom. A Qt settings
// file beside Zelo.cfg holds them, so that file keeps its layout.
#pragma once

#include <QByteArray>
#include <QString>

namespace quarvix {

struct WindowMemory {
  QByteArray geometry;      // QWidget::saveGeometry
  double columnShare = -1;  // -1: not stored
  int zoom = 0;             // 1 actual size, 2 fit to window; 0: not stored

  // The file's path: "window.ini" in the folder of the configuration file.
  static QString Path();
  static WindowMemory Load();
  // False when it could not be written.
  bool Save() const;
};

}  // namespace quarvix
