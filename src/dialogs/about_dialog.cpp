/*
 * Builds the About dialog: the program's icon beside a group of read-only, frameless line edits,
 * with an OK button below that accepts the dialog. The edits hold the program's and libraries'
 * versions and a one-line description. Each edit and the button carry a controlId property,
 * numbered from 1051 for the lines and 1 for OK, and ApplyControlTooltips then runs on the
 * finished dialog with the kAbout template.
 */
#include "dialogs/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/control_tooltips.h"
#include "engine/library_versions.h"

namespace quarvix {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Quarvix"));
  const LibraryVersions versions = RuntimeLibraryVersions();
  const QString lines[] = {
      QStringLiteral("Quarvix %1").arg(QString::fromStdString(versions.quarvix)),
      QStringLiteral("FFmpeg %1, Qt %2, Pango %3")
          .arg(QString::fromStdString(versions.ffmpeg), QString::fromLatin1(qVersion()),
               QString::fromStdString(versions.pango)),
      QStringLiteral("Cairo %1, ICU %2")
          .arg(QString::fromStdString(versions.cairo), QString::fromStdString(versions.icu)),
      QStringLiteral("Burns the recorded date and time into MP4 and MOV videos."),
  };

  auto* icon = new QLabel(this);
  // The program's icon.
  icon->setPixmap(windowIcon().pixmap(48));
  auto* group = new QGroupBox(this);
  auto* groupLayout = new QVBoxLayout(group);
  // The lines take ids 1051, 1052 and onward in the order of `lines`, so reordering the array
  // changes which id each text carries.
  int id = 1051;
  for (const QString& line : lines) {
    auto* edit = new QLineEdit(line, group);
    edit->setReadOnly(true);
    edit->setFrame(false);
    // The minimum width fits the whole text plus 16 pixels, so the layout cannot squeeze an edit
    // narrower than its version string.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(line) + 16);
    edit->setProperty("controlId", id++);
    groupLayout->addWidget(edit);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setProperty("controlId", 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(group, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  ApplyControlTooltips(this, window_template::kAbout);
}

}  // namespace quarvix
