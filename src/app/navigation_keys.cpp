/*
 * Binds window-wide shortcuts to small actions that find a control by its "controlId" property and
 * click it or move it. Each key therefore goes through that control's own handler and enabled
 * state, so it follows whatever disables the control. Esc closes the window when no run is going,
 * or asks before clicking Stop.
 */
#include "app/navigation_keys.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QShortcut>
#include <QSlider>

#include "app/control_ids.h"
#include "app/main_window.h"

namespace quarvix {
namespace {

using namespace control;

// Searches every descendant of `window` for the first widget of type W whose "controlId" property
// equals `controlId`, and returns null when there is none.
template <typename W>
W* Find(QWidget* window, int controlId) {
  for (W* widget : window->findChildren<W*>())
    if (widget->property("controlId").toInt() == controlId) return widget;
  return nullptr;
}

}  // namespace

NavigationKeys::NavigationKeys(MainWindow& window) : QObject(&window), window_(window) {
  // Each shortcut has the window as its parent, so the window owns it. The connection's context is
  // this object, so the action stops when this object goes.
  const auto bind = [this](const QKeySequence& keys, auto action) {
    connect(new QShortcut(keys, &window_), &QShortcut::activated, this, action);
  };
  // The four step keys each click the matching preview step button.
  const struct {
    Qt::Key key;
    int control;
  } kSteps[] = {{Qt::Key_Left, kBack1},
                {Qt::Key_Right, kForward1},
                {Qt::Key_PageUp, kBack10},
                {Qt::Key_PageDown, kForward10}};
  for (const auto& step : kSteps)
    bind(QKeySequence(step.key), [this, control = step.control] { Click(control); });
  bind(QKeySequence(Qt::Key_Home), [this] { TrackBarToEnd(false); });
  bind(QKeySequence(Qt::Key_End), [this] { TrackBarToEnd(true); });
  // Enter on its own does nothing in this window; with Ctrl it stamps.
  bind(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { Click(kStamp); });
  // Qt::Key_Return is the main Enter key and Qt::Key_Enter is the keypad one, so both are bound.
  bind(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { Click(kStamp); });
  bind(QKeySequence(Qt::Key_Escape), [this] { Escape(); });
}

void NavigationKeys::Click(int controlId) {
  auto* button = Find<QAbstractButton>(&window_, controlId);
  // A disabled button is left alone, so the key does nothing while the control cannot be used.
  if (button != nullptr && button->isEnabled()) button->click();
}

void NavigationKeys::TrackBarToEnd(bool last) {
  auto* trackBar = Find<QSlider>(&window_, kTrackBar);
  if (trackBar == nullptr || !trackBar->isEnabled()) return;
  // triggerAction moves the slider as a user action would and emits valueChanged. With no drag
  // under way, PreviewArea handles that at once.
  trackBar->triggerAction(last ? QAbstractSlider::SliderToMaximum
                               : QAbstractSlider::SliderToMinimum);
}

void NavigationKeys::Escape() {
  // With no run going, Esc closes the window through the normal close event.
  if (window_.BatchState() == kRunIdle) {
    window_.close();
    return;
  }
  // Stop was pressed already: the run is ending.
  auto* stop = Find<QAbstractButton>(&window_, kStop);
  if (stop == nullptr || !stop->isEnabled()) return;
  // No is the default, so pressing Enter in the question does not stop the run.
  const auto answer =
      QMessageBox::question(&window_, QStringLiteral("Stop"), QString::fromLatin1(kStopQuestion),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  // The run may have ended while the question was open.
  if (answer == QMessageBox::Yes && window_.BatchState() == kRunRunning) Click(kStop);
}

}  // namespace quarvix
