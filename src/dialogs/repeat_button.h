// A push button that repeats its action while the left mouse button holds it down. A mouse press
// never produces an ordinary click; activation from the keyboard still does, once.
#pragma once

#include <QPushButton>

namespace quarvix {

class AutoRepeat;

class RepeatButton : public QPushButton {
  Q_OBJECT

 public:
  RepeatButton(const QString& text, int controlId, AutoRepeat& repeat, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int controlId_;
  AutoRepeat& repeat_;
};

}  // namespace quarvix
