/*
 * Provides the shell services through Qt dialogs. Each chooser opens a modal dialog in the folder
 * of the last or current path, selects that file when one is given, and returns the chosen path,
 * or an empty result when the dialog is cancelled. The help window is created on the first request
 * and then reused.
 */
#include "app/qt_shell_services.h"

#include <QFileDialog>

#include "app/help_window.h"

namespace quarvix {
namespace {

const QString kProjectFilter = QStringLiteral("Quarvix Project Files (*.zelo)");

// The folder part of a path; the whole text when it has none.
QString FolderOf(const QString& path) {
  // Only forward slashes count: "C:/work/a.zelo" gives "C:/work", and "a.zelo" comes back whole.
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.left(slash);
}

}  // namespace

QtShellServices::~QtShellServices() {
  // Deleting a null pointer does nothing, so a help window that was never opened needs no check.
  delete help_;
}

QStringList QtShellServices::ChooseFilesToAdd(QWidget* parent, const QString& lastAdded) {
  QFileDialog dialog(parent, QStringLiteral("Select Files to Stamp"), FolderOf(lastAdded),
                     QStringLiteral("MPEG4 Files (*.mp4 *.mov *.MP4 *.MOV)"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix(QStringLiteral("mp4"));
  if (!lastAdded.isEmpty()) dialog.selectFile(lastAdded);
  // Several files can be picked at once; cancelling gives an empty list.
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString QtShellServices::ChooseOutputFolder(QWidget* parent, const QString& current) {
  return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Output Folder"), current);
}

QString QtShellServices::ChooseProjectToOpen(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent, QStringLiteral("Select a Quarvix project to open ..."),
                     FolderOf(current), kProjectFilter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("zelo"));
  if (!current.isEmpty()) dialog.selectFile(current);
  // value(0) yields an empty string when nothing was selected.
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtShellServices::ChooseProjectToSave(QWidget* parent, const QString& current) {
  QFileDialog dialog(parent, QStringLiteral("Save the Quarvix project ..."), FolderOf(current),
                     kProjectFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("zelo"));
  if (!current.isEmpty()) dialog.selectFile(current);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

void QtShellServices::ShowHelp(int context) {
  // help_ is a QPointer, so it reads null again once the help window has been destroyed, and a new
  // one is made.
  if (help_ == nullptr) help_ = new HelpWindow;
  help_->ShowTopic(context);
}

}  // namespace quarvix
