// The bar between the preview and the files column: dragging it sideways gives the column more
// or less of the width the window has grown by.
#pragma once

#include <QWidget>
#include <functional>

namespace quarvix {

class SplitHandle : public QWidget {
 public:
  // `dragged` gets the pixels the bar moved since the button went down (negative: left), and
  // true when the drag begins.
  SplitHandle(std::function<void(int moved, bool begin)> dragged, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(int, bool)> dragged_;
  int pressX_ = 0;
  bool down_ = false;
};

}  // namespace quarvix
