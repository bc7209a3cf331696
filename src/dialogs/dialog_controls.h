// What every dialog of the window builds the same way: control numbers and the button row.
#pragma once

#include <functional>

class QDialog;
class QDialogButtonBox;

namespace quarvix {

// Gives `widget` its control number (the `controlId` property tests and help look for).
template <typename W>
W* Tag(W* widget, int id) {
  widget->setProperty("controlId", id);
  return widget;
}

// The OK (1), Cancel (2) and Help (9) buttons of `dialog`: OK accepts, Cancel rejects and Help
// opens the help topic of the dialog's template (0x20000 + dialogTemplate) when `showHelp` is
// given. The caller lays the row out.
QDialogButtonBox* OkCancelHelp(QDialog* dialog, int dialogTemplate,
                               std::function<void(int context)> showHelp);

}  // namespace quarvix
