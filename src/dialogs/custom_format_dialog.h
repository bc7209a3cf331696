// "Quarvix Custom Format": the user writes a stamp's custom date or time format and sees it applied
// to a sample date and time, with the stamp's language and case, before confirming. A format
// that does not fit its field, or whose text would not fit a stamp, is refused.
#pragma once

#include <QDialog>
#include <functional>

#include "settings/app_settings.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quarvix {

class CustomFormatDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 163;
  static constexpr int kFormatEdit = 1049;
  static constexpr int kPreviewEdit = 1050;
  static constexpr int kApply = 3;
  // Characters a format may hold; its field keeps one more for the terminator.
  static constexpr int kMaxFormatLength = 99;

  // Edits `stamp.customFormat`; the preview uses the stamp's upper-case option and `language`
  // (index of the Preferences list). `isDate` picks the date or the time stamp's formatter for
  // the preview.
  CustomFormatDialog(StampSettings& stamp, bool isDate, int language,
                     std::function<void(int context)> showHelp, QWidget* parent = nullptr);

  void accept() override;

  // The preview for the format now typed, and why it cannot be used (empty when it can).
  QString PreviewText() const;
  QString Problem() const;

 private:
  // Shows the typed format on the sample; what is wrong with it goes below the preview.
  void UpdatePreview();
  // Apply: as the preview, but a problem is also reported in a message box.
  void Apply();
  // The text the format gives, false with the reason when it cannot be used.
  bool Expand(const QString& format, QString& text, QString& problem) const;

  StampSettings& stamp_;
  bool isDate_;
  int language_;
  std::function<void(int)> showHelp_;
  QLineEdit* format_ = nullptr;
  QPlainTextEdit* preview_ = nullptr;
  QLabel* problem_ = nullptr;
};

// Runs the dialog on `stamp.customFormat`. True when it ends with OK, the format stored; the
// caller copies it into its format table.
bool EditCustomFormat(QWidget* parent, StampSettings& stamp, bool isDate, int language,
                      std::function<void(int context)> showHelp = {});

}  // namespace quarvix
