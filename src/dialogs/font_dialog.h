// "Quarvix Stamp Font Attributes": the look of one stamp (font and size, upper case, outline, font
// and outline brightness, transparency, rotation) and, when given, its placement relative to the
// picture (anchor corner, margins and text height). Works on a private copy that goes back to
// the stamp only on OK after a change.
#pragma once

#include <QDialog>
#include <QFont>
#include <array>
#include <functional>

#include "settings/app_settings.h"
#include "settings/extension_block.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace quarvix {

// The font description of the settings record as a toolkit font and back. Sizes are points at
// the fixed 96 dpi the stamps are drawn at; the description's height is the negative pixel
// height of that size, rounded to nearest.
QFont FontFromLogFont(const LogFont& font, int32_t pointSizeTenths);
// False (nothing changed) when the face name does not fit the description's 31 characters.
bool LogFontFromFont(const QFont& font, LogFont& logFont, int32_t& pointSizeTenths);
int32_t LogFontHeight(int32_t pointSizeTenths);

class FontDialog : public QDialog {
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
  // The placement group: the anchor (in StampAnchor's order), then the margins and the text
  // height in percent, which count only for an anchored stamp.
  static constexpr int kPlacementGroup = 1110;
  static constexpr int kAnchor = 1111;
  static constexpr int kMarginX = 1112;
  static constexpr int kMarginY = 1113;
  static constexpr int kTextHeight = 1114;

  // `showHelp` opens a help topic by its context number; it may be empty. With `placement` the
  // dialog shows the placement group and, on OK after a change, writes the placement there too.
  FontDialog(StampSettings& stamp, std::function<void(int context)> showHelp,
             QWidget* parent = nullptr, AnchorPlacement* placement = nullptr);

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
  void BuildPlacement(QVBoxLayout* layout);
  void ShowPlacement();
  // Takes a margin or height typed into edit `index`: to one decimal, into its range with a
  // warning. An edit that holds no number keeps the last good value until OK refuses it.
  void ReadPlacement(size_t index);
  // False (with a message, focus on the edit) when a placement edit holds no number.
  bool Validate();

  StampSettings& stamp_;
  std::function<void(int)> showHelp_;
  StampSettings work_;
  bool modified_ = false;

  QCheckBox* uppercase_ = nullptr;
  QCheckBox* outline_ = nullptr;
  QSlider* fontBrightness_ = nullptr;
  QSlider* outlineBrightness_ = nullptr;
  QSlider* transparency_ = nullptr;
  QSpinBox* fontPercent_ = nullptr;
  QSpinBox* outlinePercent_ = nullptr;
  QSpinBox* transparencyPercent_ = nullptr;
  std::array<QRadioButton*, 4> rotations_{};
  AnchorPlacement* placement_ = nullptr;
  AnchorPlacement workPlacement_;
  QComboBox* anchor_ = nullptr;
  std::array<QLineEdit*, 3> placementEdits_{};
};

// Runs the dialog for `stamp`. True, with the stamp rewritten, only when it ends with OK after
// a change; the caller then marks the project modified and refreshes the preview. With
// `placement` (the stamp's AnchorOf) the placement can be edited too; it is rewritten along with
// the stamp, and the caller stores it with SetAnchor only when it differs from AnchorOf, so
// that a record without the block keeps its bytes when only the look changed:
//   AnchorPlacement placement = AnchorOf(settings, 0);
//   if (EditFontAttributes(this, settings.dateStamp, help, &placement) &&
//       placement != AnchorOf(settings, 0))
//     SetAnchor(settings, 0, placement);
bool EditFontAttributes(QWidget* parent, StampSettings& stamp,
                        std::function<void(int context)> showHelp = {},
                        AnchorPlacement* placement = nullptr);

}  // namespace quarvix
