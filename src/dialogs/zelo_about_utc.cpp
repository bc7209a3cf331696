/*
 * Shows a simpler About UTC notice with a fixed text that points to the hour field of the time
 * adjustment. It has a check box for not showing it again, and the check box's state reaches the
 * caller's flag only when OK is pressed.
 */
#include "dialogs/zelo_about_utc.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/control_tooltips.h"

namespace quarvix {

CZeloaboutUTC::CZeloaboutUTC(int32_t& noticeOff, QWidget* parent)
    : QDialog(parent), noticeOff_(noticeOff) {
  setWindowTitle(QStringLiteral("About UTC"));
  auto* group = new QGroupBox(QStringLiteral("For Your Information"), this);
  auto* text = new QLabel(
      QStringLiteral("The date/time code in the video is Coordinated Uniersal Time (UTC). Normally "
                     "you need to convert it to local time. e.g Central Standard Time (CST) is 6 "
                     "hours behind UTC. You could set '-6' in the Preferences->Time "
                     "Adjustment->h field to do so."),
      group);
  text->setWordWrap(true);
  // A fixed minimum width in pixels keeps the wrapped text from shrinking into a tall, narrow
  // column. Unlike UtcNotice, this width does not follow the font.
  text->setMinimumWidth(360);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(text);

  doNotShow_ = new QCheckBox(QStringLiteral("Do not display this message again."), this);
  doNotShow_->setProperty("controlId", kDoNotShowAgain);
  // Any nonzero stored value shows as checked.
  doNotShow_->setChecked(noticeOff_ != 0);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setProperty("controlId", 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(doNotShow_);
  layout->addWidget(buttons);
  ApplyControlTooltips(this, window_template::kAboutUtc);
}

void CZeloaboutUTC::accept() {
  // Only OK writes the flag, as 1 or 0; closing the dialog any other way keeps the previous value.
  noticeOff_ = doNotShow_->isChecked() ? 1 : 0;
  QDialog::accept();
}

}  // namespace quarvix
