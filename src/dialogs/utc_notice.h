// The "About UTC" notice shown after files are first added: which time the stamps will show,
// given the time zone in force, and a way to the Preferences' time-zone group to change it.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "settings/extension_block.h"

class QCheckBox;

namespace quarvix {

class UtcNotice : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDoNotShowAgain = 1088;
  static constexpr int kPreferencesButton = 1089;
  // The dialog's result when the user asked for the Preferences.
  static constexpr int kOpenPreferences = 2;

  // `noticeOff` takes the check box's state on OK or the Preferences button only.
  UtcNotice(int32_t& noticeOff, const ZoneChoice& zone, QWidget* parent = nullptr);

  void accept() override;

  // What the stamps show under `zone`, in a few sentences.
  static QString Explanation(const ZoneChoice& zone);

 private:
  int32_t& noticeOff_;
  QCheckBox* doNotShow_;
};

}  // namespace quarvix
