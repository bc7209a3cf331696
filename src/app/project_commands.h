// The Project menu's file work: New, Open, Save, Save as, the recent projects, and the save
// prompt before exiting. A project file holds the settings, the custom formats and the output
// folder.
#pragma once

#include <QString>

#include "settings/settings_file.h"

class QWidget;

namespace quarvix {

class MainWindow;
class RecentList;
class ShellServices;

class ProjectCommands {
 public:
  // Paths of this many UTF-16 units or more do not fit the project path field.
  static constexpr int kMaxPathUnits = 256;

  ProjectCommands(MainWindow& window, ShellServices& shell, RecentList& recent);

  void New();
  void Open();
  // Opens `path` as "Open ..." does once its dialog is confirmed; false (after the message)
  // when it did not load. Recent entries and the command line come here.
  bool OpenPath(const QString& path);
  void OpenRecent(const QString& path);
  // True when the project was written.
  bool Save();
  bool SaveAs();
  // The save prompt of the close sequence, asked only when something a project stores changed
  // since it was opened or saved; false when the window is to stay open.
  bool ConfirmExit();

 private:
  // Before New and Open: offers to save a modified project that has a file. False when the
  // user wanted it saved and that failed.
  bool AskToSave();
  bool Write(const QString& path);
  bool TooLong(const QString& path);
  void Warn(const QString& text);
  QString ProjectPath() const;

  MainWindow& window_;
  ShellServices& shell_;
  RecentList& recent_;
};

}  // namespace quarvix
