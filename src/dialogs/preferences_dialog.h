// "Quarvix Preferences": the stamp language, time adjustment and time zone, output size and bit
// rate, audio, hardware decoding and encoding, speed-up and the output file attributes. Works on a
// private copy that keeps its controls consistent and goes back to the settings only on OK after a
// change.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <vector>

#include "engine/back_ends.h"
#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QSlider;

namespace quarvix {

class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 157;
  // The time-zone group: the mode (in ZoneMode's order), the searchable zone list (the named
  // zone, or the fallback of "from the file") and the offset the choice means now.
  static constexpr int kZoneGroup = 1100;
  static constexpr int kZoneMode = 1101;
  static constexpr int kZoneList = 1102;
  static constexpr int kZoneOffset = 1103;
  // "Same as the source" beside the bit rate: each file gets its source's own bit rate.
  static constexpr int kBitrateFromSource = 1120;
  // In the hardware group, one line each: every back end with what its probe found, and what
  // this machine makes of the hardware wish.
  static constexpr int kBackEndList = 1121;

  // The probes say what this machine has (asked once, when the dialog opens); the hardware wish
  // is kept as the user sets it, and the back-end table meets it at each run. `showHelp` opens
  // a help topic.
  PreferencesDialog(AppSettings& settings, const BackEndProbes& probes,
                    std::function<void(int context)> showHelp, QWidget* parent = nullptr);

  void accept() override;
  // Opens with the time-zone group's mode list focused (the About UTC notice's way here).
  void FocusTimeZone();

 private:
  void BuildControls();
  void Show();
  void Read();
  // Runs first in every change handler: marks the copy modified, reads the controls and
  // enables what the current choices allow.
  void Consistency();
  void ClampAdjustment(int index);
  void ClampSpeedUp();
  void BitrateFromSlider();
  void BitrateFromEdit();
  void OutputSizeChosen();
  // False (with the toolkit's message, focus on the edit) when a number edit holds no number,
  // or (with a message naming it) when the zone list holds a zone the tz database lacks.
  bool Validate();
  // The zone choice the controls hold; a zone typed in another case takes the list's spelling.
  ZoneChoice ChosenZone() const;
  // Enables the zone list for the modes that use it and tells what the choice means now.
  void ShowZone();
  // The back-end table's rows, and what it makes of the wish the controls hold on this machine.
  void ShowBackEnds();
  BackEndChoice MetWith(BackEndRequest request) const;

  AppSettings& settings_;
  std::function<void(int)> showHelp_;
  AppSettings work_;
  QString renamePattern_;
  float mbps_ = 0;
  // The probes' answers, one per row of probes_.table.
  BackEndProbes probes_;
  std::vector<DeviceFinding> found_;
  bool modified_ = false;

  QComboBox* language_ = nullptr;
  std::array<QLineEdit*, 6> adjust_{};
  QComboBox* outputSize_ = nullptr;
  QSlider* bitrate_ = nullptr;
  QLineEdit* mbpsEdit_ = nullptr;
  QCheckBox* fromSource_ = nullptr;
  bool followsSource_ = false;
  QCheckBox* disableAudio_ = nullptr;
  QGroupBox* hardware_ = nullptr;
  QCheckBox* decoding_ = nullptr;
  QCheckBox* encoding_ = nullptr;
  QListWidget* backEnds_ = nullptr;
  QCheckBox* speedUp_ = nullptr;
  QLineEdit* speedUpFactor_ = nullptr;
  QCheckBox* creationTime_ = nullptr;
  QCheckBox* modificationTime_ = nullptr;
  QCheckBox* rename_ = nullptr;
  QLineEdit* renameEdit_ = nullptr;
  ZoneChoice zone_;
  QComboBox* zoneMode_ = nullptr;
  QLabel* zoneListLabel_ = nullptr;
  QComboBox* zoneList_ = nullptr;
  QLabel* zoneOffset_ = nullptr;
};

}  // namespace quarvix
