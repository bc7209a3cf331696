/*
 * Sends a button's mouse and keyboard activity to a shared AutoRepeat under one control id: left
 * presses and releases drive Press and Release, and a keyboard click steps once.
 */
#include "dialogs/repeat_button.h"

#include <QMouseEvent>

#include "dialogs/auto_repeat.h"

namespace quarvix {

RepeatButton::RepeatButton(const QString& text, int controlId, AutoRepeat& repeat, QWidget* parent)
    : QPushButton(text, parent), controlId_(controlId), repeat_(repeat) {
  setProperty("controlId", controlId);
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QPushButton::clicked, this, [this] { repeat_.StepOnce(controlId_); });
}

void RepeatButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QPushButton::mousePressEvent(event);
  // The base handler is skipped for the left button, so no clicked signal follows a mouse press
  // and StepOnce runs for keyboard activation only.
  setDown(true);
  repeat_.Press(controlId_);
}

void RepeatButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QPushButton::mouseReleaseEvent(event);
  setDown(false);
  repeat_.Release();
}

}  // namespace quarvix
