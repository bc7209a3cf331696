// The "About UTC" notice shown after files are added: camera times are UTC, and the time
// adjustment in the Preferences turns them into local time.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;

namespace quarvix {

class CZeloaboutUTC : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDoNotShowAgain = 1088;

  // `noticeOff` takes the check box's state on OK only.
  CZeloaboutUTC(int32_t& noticeOff, QWidget* parent = nullptr);

  void accept() override;

 private:
  int32_t& noticeOff_;
  QCheckBox* doNotShow_;
};

}  // namespace quarvix
