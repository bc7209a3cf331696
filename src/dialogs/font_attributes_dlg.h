// "Zelo Stamp Font Attributes": the look of one stamp (font and size, upper case, outline, font
// and outline brightness, transparency, rotation). Works on a private copy that goes back to the
// stamp only on OK after a change.
#pragma once

#include <QDialog>
#include <QFont>
#include <array>
#include <functional>

#include "settings/app_settings.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace quarvix {

// The font description of the settings record as a toolkit font and back. Sizes are points at
// the fixed 96 dpi the stamps are drawn at; the description's height is the negative pixel
// height of that size, rounded to nearest.
QFont FontFromLogFont(const LogFont& font, int32_t pointSizeTenths);
// False (nothing changed) when the face name does not fit the description's 31 characters.
bool LogFontFromFont(const QFont& font, LogFont& logFont, int32_t& pointSizeTenths);
int32_t LogFontHeight(int32_t pointSizeTenths);

class CZeloBrightness : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 160;
  static constexpr int kFontButton = 1074;
  static constexpr int kUppercase = 1039;
  static constexpr int kOutline = 1038;
  static constexpr int kFontBrightness = 1001;
  static constexpr int kFontPercent = 1071;
  static constexpr int kOutlineBrightness = 1002;
  static constexpr int kOutlinePercent = 1072;
  static constexpr int kTransparency = 1004;
  static constexpr int kTransparencyPercent = 1073;
  // Radios for 0, 90, 180 and 270 degrees.
  static constexpr std::array<int, 4> kRotationIds = {1092, 1089, 1090, 1091};

  // `showHelp` opens a help topic by its context number; it may be empty.
  CZeloBrightness(StampSettings& stamp, std::function<void(int context)> showHelp,
                  QWidget* parent = nullptr);

  bool Modified() const { return modified_; }
  void accept() override;

  // Opens the font chooser on the working font; the choice replaces it on the chooser's OK.
  void ChooseFont();

 private:
  void BuildControls();
  void Show();
  // Runs first in every change handler: marks the copy modified, reads the controls and
  // enables what the outline choice allows.
  void Update();
  void ShowPercentages();
  void Rotate(int degrees);

  StampSettings& stamp_;
  std::function<void(int)> showHelp_;
  StampSettings work_;
  bool modified_ = false;

  QCheckBox* uppercase_ = nullptr;
  QCheckBox* outline_ = nullptr;
  QSlider* fontBrightness_ = nullptr;
  QSlider* outlineBrightness_ = nullptr;
  QSlider* transparency_ = nullptr;
  QLineEdit* fontPercent_ = nullptr;
  QLineEdit* outlinePercent_ = nullptr;
  QLineEdit* transparencyPercent_ = nullptr;
  std::array<QRadioButton*, 4> rotations_{};
};

// Runs the dialog for `stamp`. True, with the stamp rewritten, only when it ends with OK after
// a change; the caller then marks the project modified and refreshes the preview.
bool EditFontAttributes(QWidget* parent, StampSettings& stamp,
                        std::function<void(int context)> showHelp = {});

}  // namespace quarvix
