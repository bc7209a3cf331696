// "Quarvix Stamp Duration Adjustment": when one stamp shows (on all frames, after each scene
// change, after each change of date, or periodically), with fade in/out and a delay. Leaving an
// edit corrects a value the schedule cannot use, with a warning; the copy goes back to the stamp
// only on OK after a change.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

#include "settings/app_settings.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace quarvix {

class DurationDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 161;
  // Radios for the modes 0 (all frames), 1 (scene change), 2 (date change), 3 (periodic).
  static constexpr std::array<int, 4> kModeIds = {1037, 1038, 1039, 1040};
  static constexpr int kSceneOn = 1029;
  static constexpr int kSceneThreshold = 1035;
  static constexpr int kDateOn = 1025;
  static constexpr int kPeriodOn = 1031;
  static constexpr int kPeriod = 1032;
  static constexpr int kFadeEnable = 1017;
  static constexpr int kFade = 1028;
  static constexpr int kDelayEnable = 1018;
  static constexpr int kDelay = 1034;

  // `showHelp` opens a help topic by its context number; it may be empty.
  DurationDialog(StampSettings& stamp, std::function<void(int context)> showHelp,
                 QWidget* parent = nullptr);

  bool Modified() const { return modified_; }
  void accept() override;
  void done(int result) override;

 private:
  enum Edit {
    kSceneOnEdit,
    kThresholdEdit,
    kDateOnEdit,
    kPeriodOnEdit,
    kPeriodEdit,
    kFadeEdit,
    kDelayEdit,
    kEditCount
  };

  void BuildControls();
  void Show();
  // True when any control differs from the working copy; the copy takes the controls' values.
  bool Read();
  // Runs first in every change handler: marks the copy modified, reads the controls, checks
  // the chosen mode's radio and enables what the mode and the check boxes allow.
  void Update();
  void SetMode(int mode);
  // An edit that holds no number gets the toolkit's warning and its last good value back.
  bool CheckNumbers();
  // The checks run when an edit is left. False when a value was corrected.
  bool CheckSceneOn();
  bool CheckDateOn();
  bool CheckPeriod();
  bool CheckFade();
  bool CheckDelay();
  void Warn(const QString& text);
  void Left(Edit edit);

  StampSettings& stamp_;
  std::function<void(int)> showHelp_;
  StampSettings work_;
  bool modified_ = false;
  // Set while a check runs: its warning takes the focus from the edit, which must not start
  // the same check again.
  bool checking_ = false;
  // Closing takes the focus from an edit too; nothing is checked or changed any more.
  bool closing_ = false;

  std::array<QRadioButton*, 4> modes_{};
  std::array<QLineEdit*, kEditCount> edits_{};
  QCheckBox* fadeEnable_ = nullptr;
  QCheckBox* delayEnable_ = nullptr;
};

// Runs the dialog for `stamp`. True, with the stamp rewritten, only when it ends with OK after
// a change; the caller then marks the project modified.
bool EditDuration(QWidget* parent, StampSettings& stamp,
                  std::function<void(int context)> showHelp = {});

}  // namespace quarvix
