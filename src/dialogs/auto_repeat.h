// The repeat state shared by a window's auto-repeat buttons: the held button's timer, the tick
// count and the step sizes, which grow while a button is held (1, 1, 1, 1, 3, 3, 3, 6, 6, 6,
// then 10 for every further tick) and fall back to 1 when it is released.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <functional>

namespace quarvix {

class AutoRepeat : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPeriodMs = 250;

  // `step` performs the action of the button with that control number once.
  explicit AutoRepeat(std::function<void(int controlId)> step, QObject* parent = nullptr);

  // Left button down: the action at once, then one more every period while held.
  void Press(int controlId);
  // Left button up.
  void Release();
  // One period elapsed while `ActiveButton()` is held.
  void Tick();
  // Keyboard activation: the action once with the current step.
  void StepOnce(int controlId);
  // Back to rest: no timer, no ticks, steps of 1.
  void Reset();

  int ActiveButton() const { return activeButton_; }
  int Ticks() const { return ticks_; }
  int StepX() const { return stepX_; }
  int StepY() const { return stepY_; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  std::function<void(int)> step_;
  QBasicTimer timer_;
  int activeButton_ = 0;
  int ticks_ = 0;
  int stepX_ = 1;
  int stepY_ = 1;
};

}  // namespace quarvix
