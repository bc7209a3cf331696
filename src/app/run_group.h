// The run group: the progress bar and percent box of the file being stamped, "Auto shutdown",
// and the Stamp, Stop and ViewLog buttons.
#pragma once

#include <QObject>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quarvix {

class ControlLayout;

class RunGroup : public QObject {
  Q_OBJECT

 public:
  static constexpr int kProgressRange = 1000;

  explicit RunGroup(ControlLayout& layout, QObject* parent = nullptr);

  // Percent done of the current file, 0..100.
  void SetProgress(float percent);
  void ResetProgress();
  // Stamp while idle, Stop while running.
  void SetRunning(bool running);
  // Stop was pressed: it stays grey until the run has ended.
  void StopRequested();
  bool AutoShutdown() const;
  void ClearAutoShutdown();

 Q_SIGNALS:
  void StampClicked();
  void StopClicked();
  void ViewLogClicked();

 private:
  QProgressBar* progress_;
  QLineEdit* percent_;
  QCheckBox* autoShutdown_;
  QPushButton* stamp_;
  QPushButton* stop_;
};

}  // namespace quarvix
