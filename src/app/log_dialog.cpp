/*
 * Builds the fixed-size log window in dialog units: one list with no selection and both scroll
 * bars always present, and a default Close button. Close only hides the dialog, so its lines are
 * still there at the next show.
 */
#include "app/log_dialog.h"

#include <QListWidget>
#include <QPushButton>

#include "app/control_layout.h"
#include "app/dialog_units.h"

namespace quarvix {

LogDialog::LogDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quarvix Log"));
  const DialogUnits units(font());
  setFixedSize(units.ToPixels(QSize(284, 318)));
  list_ = new QListWidget(this);
  SetControlId(list_, kList);
  list_->setGeometry(units.ToPixels(QRect(7, 7, 270, 285)));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  SetControlId(close, 1);
  close->setGeometry(units.ToPixels(QRect(117, 297, 50, 14)));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

void LogDialog::AppendLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) list_->addItem(QString::fromStdString(line));
  // Scrolls once per call, after all the lines are added, so the newest line is in view.
  list_->scrollToBottom();
}

}  // namespace quarvix
