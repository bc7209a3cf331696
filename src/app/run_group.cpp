/*
 * Builds the run group's widgets into the shared control layout and keeps pointers to those it
 * changes later. It turns the three buttons' clicks into this object's signals. The bar counts in
 * tenths of a percent while the text box shows one decimal. SetRunning and StopRequested only
 * switch which buttons can be pressed.
 */
#include "app/run_group.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/control_ids.h"
#include "app/control_layout.h"

namespace quarvix {

using namespace control;

RunGroup::RunGroup(ControlLayout& layout, QObject* parent) : QObject(parent) {
  layout.Place(new QGroupBox, kRunGroup, {438, 267, 140, 50});
  progress_ = layout.Place(new QProgressBar, kProgress, {443, 276, 90, 11});
  // With kProgressRange at 1000, a bar value is tenths of a percent, which matches the factor of
  // ten in SetProgress.
  progress_->setRange(0, kProgressRange);
  progress_->setTextVisible(false);
  percent_ = layout.Place(new QLineEdit, kPercent, {536, 275, 37, 12});
  percent_->setReadOnly(true);
  percent_->setAlignment(Qt::AlignRight);
  autoShutdown_ = layout.Place(new QCheckBox(QStringLiteral("Auto shutdown")), kAutoShutdown,
                               {443, 289, 70, 10});
  stamp_ = layout.Place(new QPushButton(QStringLiteral("Stamp")), kStamp, {443, 300, 42, 14});
  stop_ = layout.Place(new QPushButton(QStringLiteral("Stop")), kStop, {487, 300, 42, 14});
  // Only ViewLog's click matters, so no member keeps it.
  auto* viewLog =
      layout.Place(new QPushButton(QStringLiteral("ViewLog")), kViewLog, {531, 300, 42, 14});
  connect(stamp_, &QPushButton::clicked, this, &RunGroup::StampClicked);
  connect(stop_, &QPushButton::clicked, this, &RunGroup::StopClicked);
  connect(viewLog, &QPushButton::clicked, this, &RunGroup::ViewLogClicked);
  // The group starts idle: empty bar, "0.0%", Stamp usable and Stop grey.
  ResetProgress();
  SetRunning(false);
}

void RunGroup::SetProgress(float percent) {
  // The cast truncates, while the text rounds: 42.37 gives bar value 423 and text "42.4%".
  progress_->setValue(static_cast<int>(percent * 10));
  percent_->setText(QString::asprintf("%.1f%%", static_cast<double>(percent)));
}

void RunGroup::ResetProgress() {
  progress_->setValue(0);
  percent_->setText(QStringLiteral("0.0%"));
}

void RunGroup::SetRunning(bool running) {
  stamp_->setEnabled(!running);
  stop_->setEnabled(running);
}

void RunGroup::StopRequested() {
  stop_->setEnabled(false);
}

bool RunGroup::AutoShutdown() const {
  return autoShutdown_->isChecked();
}

void RunGroup::ClearAutoShutdown() {
  autoShutdown_->setChecked(false);
}

}  // namespace quarvix
