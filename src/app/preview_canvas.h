// The picture frame of the preview area. Until a file is shown it draws the empty area.
#pragma once

#include <QFrame>

namespace quarvix {

class PreviewCanvas : public QFrame {
  Q_OBJECT

 public:
  explicit PreviewCanvas(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quarvix
