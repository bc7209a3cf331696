/*
 * Builds the button row that dialogs share. OK, Cancel and Help each get their control number, and
 * each is wired to the dialog's accept, reject or help handler.
 */
#include "dialogs/dialog_controls.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace quarvix {

QDialogButtonBox* OkCancelHelp(QDialog* dialog, int dialogTemplate,
                               std::function<void(int context)> showHelp) {
  auto* buttons = new QDialogButtonBox(dialog);
  Tag(buttons->addButton(QDialogButtonBox::Ok), 1);
  Tag(buttons->addButton(QDialogButtonBox::Cancel), 2);
  Tag(buttons->addButton(QDialogButtonBox::Help), 9);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog,
                   [showHelp = std::move(showHelp), dialogTemplate] {
                     // The callback is moved into the handler, which lives as long as the dialog.
                     // An empty callback makes Help do nothing.
                     if (showHelp) showHelp(0x20000 + dialogTemplate);
                   });
  return buttons;
}

}  // namespace quarvix
