// What each control of the main window and of the dialogs does and which values it takes, said
// in its tooltip. One table for all of them, by window and control number.
#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace quarvix {

// The windows the table knows, by their template numbers.
namespace window_template {
inline constexpr int kAbout = 100;
inline constexpr int kMainWindow = 102;
inline constexpr int kPreferences = 157;
inline constexpr int kFontAttributes = 160;
inline constexpr int kDuration = 161;
inline constexpr int kCustomFormat = 163;
inline constexpr int kAboutUtc = 181;
}  // namespace window_template

struct ControlTooltip {
  int window;
  int control;
  QString text;
};

// Every entry of the table.
const std::vector<ControlTooltip>& ControlTooltips();

// The tooltip of control `control` in window `windowTemplate`; empty when the table has none.
QString TooltipOf(int windowTemplate, int control);

// Gives every control of `window` that carries a number (its "controlId") its tooltip from the
// table. A control that already has a tooltip keeps it: some say something that changes, such as
// a path shown whole.
void ApplyControlTooltips(QWidget* window, int windowTemplate);

}  // namespace quarvix
