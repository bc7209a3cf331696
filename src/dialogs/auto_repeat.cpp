/*
 * Drives a held button's repeats: Press runs the action once and starts a periodic timer, each
 * timer event calls Tick to repeat the action and raise the step sizes from kSteps, and Reset
 * stops the timer and returns the steps to 1.
 */
#include "dialogs/auto_repeat.h"

#include <QTimerEvent>
#include <array>

namespace quarvix {
namespace {

// The step after each tick, indexed by the ticks before it; after the last one it stays.
constexpr std::array<int, 9> kSteps = {1, 1, 3, 3, 3, 6, 6, 6, 10};

}  // namespace

AutoRepeat::AutoRepeat(std::function<void(int)> step, QObject* parent)
    : QObject(parent), step_(std::move(step)) {}

void AutoRepeat::Press(int controlId) {
  step_(controlId);
  timer_.stop();
  ticks_ = 0;
  activeButton_ = controlId;
  timer_.start(kPeriodMs, this);
}

void AutoRepeat::Release() {
  if (timer_.isActive()) Reset();
}

void AutoRepeat::Tick() {
  if (activeButton_ == 0) return;
  step_(activeButton_);
  // The action runs at the old step, then the step grows: the third tick sets steps of kSteps[2] =
  // 3, and from the tenth tick on they stay 10.
  if (ticks_ < static_cast<int>(kSteps.size())) {
    stepX_ = stepY_ = kSteps[ticks_];
    ++ticks_;
  }
}

void AutoRepeat::StepOnce(int controlId) {
  step_(controlId);
}

void AutoRepeat::Reset() {
  timer_.stop();
  activeButton_ = 0;
  ticks_ = 0;
  stepX_ = stepY_ = 1;
}

void AutoRepeat::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId())
    Tick();
  else
    QObject::timerEvent(event);
}

}  // namespace quarvix
