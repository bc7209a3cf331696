/*
 * Carries out the project commands on the main window's session state. Opening loads a file into
 * the state, then resets the window, puts the path first in the recent list and marks the state
 * saved. Saving writes the state's contents to a path; Save as also adopts that path. AskToSave
 * and ConfirmExit refresh the modified flag first, then offer to save before New, Open or closing.
 * The projectPath setting names the current project, and while it is empty Save falls back to Save
 * as.
 */
#include "app/project_commands.h"

#include <QMessageBox>

#include "app/main_window.h"
#include "app/recent_list.h"
#include "app/shell_services.h"
#include "session/session_state.h"
#include "settings/new_configuration.h"

namespace quarvix {

ProjectCommands::ProjectCommands(MainWindow& window, ShellServices& shell, RecentList& recent)
    : window_(window), shell_(shell), recent_(recent) {}

QString ProjectCommands::ProjectPath() const {
  return QString::fromStdString(FieldText(window_.State().settings.projectPath));
}

void ProjectCommands::Warn(const QString& text) {
  QMessageBox::warning(&window_, QStringLiteral("Warning"), text);
}

bool ProjectCommands::TooLong(const QString& path) {
  // The limit is exclusive: a path of 255 units passes, one of 256 is refused with a warning.
  if (path.size() < kMaxPathUnits) return false;
  Warn(QStringLiteral("Project name too long %1!").arg(path));
  return true;
}

bool ProjectCommands::AskToSave() {
  SessionState& state = window_.State();
  window_.UpdateModified();
  // No question is asked when nothing changed, or when the project has never been given a file; in
  // that case its changes are dropped without asking.
  if (!state.projectModified || ProjectPath().isEmpty()) return true;
  // Answering No lets the command go on without saving.
  if (QMessageBox::warning(&window_, QStringLiteral("Warning"),
                           QStringLiteral("Save current project?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return true;
  // Changes the user asked to keep are not thrown away when they could not be saved.
  return Write(ProjectPath());
}

void ProjectCommands::New() {
  if (!AskToSave()) return;
  // A new project starts as a new configuration does.
  ResetToNewConfiguration(window_.State().settings);
  window_.ResetMainWindow();
  window_.MarkSaved();
  window_.SettingsReplaced();
  window_.RefreshPreview();
}

void ProjectCommands::Open() {
  if (!AskToSave()) return;
  const QString path = shell_.ChooseProjectToOpen(&window_, ProjectPath());
  if (!path.isEmpty()) OpenPath(path);
}

void ProjectCommands::OpenRecent(const QString& path) {
  if (AskToSave()) OpenPath(path);
}

bool ProjectCommands::OpenPath(const QString& path) {
  if (TooLong(path)) return false;
  SessionState& state = window_.State();
  std::string problem;
  switch (state.LoadProject(path.toStdString(), problem)) {
    case ProjectLoad::kLoaded:
      break;
    case ProjectLoad::kUnreadable:
      Warn(QStringLiteral("Failed to open the project %1!").arg(path));
      return false;
    case ProjectLoad::kRefused: {
      QString reason = QString::fromStdString(problem);
      // The first letter is raised because the reason is shown as its own sentence after the path.
      reason[0] = reason[0].toUpper();
      Warn(QStringLiteral("Failed to open the project %1!\n\n%2.").arg(path, reason));
      return false;
    }
  }
  // The project path changes only after a successful load, so a failed open returns before any of
  // this.
  SetFieldText(state.settings.projectPath, path.toStdString());
  window_.ResetMainWindow(path);
  recent_.Add(path.toStdString());
  window_.UpdateRecentMenu();
  window_.MarkSaved();
  window_.SettingsReplaced();
  window_.RefreshPreview();
  return true;
}

bool ProjectCommands::Save() {
  const QString path = ProjectPath();
  // A project without a file has to be named first, so Save becomes Save as.
  if (path.isEmpty()) return SaveAs();
  if (!Write(path)) return false;
  window_.MarkSaved();
  return true;
}

bool ProjectCommands::SaveAs() {
  const QString path = shell_.ChooseProjectToSave(&window_, ProjectPath());
  // A cancelled dialog or a path that is too long writes nothing and keeps the old project path.
  if (path.isEmpty() || TooLong(path)) return false;
  if (!Write(path)) return false;
  // The new path is adopted only after the write succeeded, so a failed Save as keeps the old
  // name.
  SetFieldText(window_.State().settings.projectPath, path.toStdString());
  recent_.Add(path.toStdString());
  window_.UpdateRecentMenu();
  window_.SetTitle(path);
  window_.MarkSaved();
  return true;
}

bool ProjectCommands::Write(const QString& path) {
  // The stamp controls are stored first, so the written contents hold values that are still only
  // in the controls.
  window_.StoreStampControls();
  SettingsFileContents contents = window_.State().Contents();
  // The file names itself, so that the project it holds stays current after a reopen.
  SetFieldText(contents.settings.projectPath, path.toStdString());
  std::string error;
  if (!SaveSettingsFile(path.toStdString(), contents, &error)) {
    Warn(QStringLiteral("Cannot save the project %1: %2").arg(path, QString::fromStdString(error)));
    return false;
  }
  // A write can succeed and still report a problem; that problem goes to the log, not to a message
  // box.
  if (!error.empty()) window_.AppendLog("app: " + path.toStdString() + ": " + error);
  return true;
}

bool ProjectCommands::ConfirmExit() {
  window_.UpdateModified();
  // Nothing unsaved: nothing to ask.
  if (!window_.State().projectModified) return true;
  switch (QMessageBox::warning(&window_, QStringLiteral("Warning"),
                               QStringLiteral("Save changes before exiting?"),
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      // A save that did not happen keeps the window open, so the changes are not lost.
      return Save();
    case QMessageBox::No:
      return true;
    // Cancel, or closing the box, lands here and keeps the window open.
    default:
      return false;
  }
}

}  // namespace quarvix
