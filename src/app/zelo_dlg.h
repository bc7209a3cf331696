// The main window: the preview area, the two stamp groups, the files group and the run group
// laid out as one dialog, with the Project, View and Help menus. It owns the settings being
// edited, the log and the batch run, and delegates each area to its own class.
#pragma once

#include <functional>

#include <QMainWindow>
#include <memory>
#include <string>

#include "app/log_book.h"
#include "app/session_state.h"
#include "app/window_batch_callbacks.h"
#include "engine/batch_run.h"
#include "settings/settings_file.h"

namespace quarvix {

class AutoRepeat;
class CZeloLog;
class ControlLayout;
class FileList;
class MainMenu;
class PowerOff;
class PreviewArea;
class ProjectCommands;
class RecentList;
class RunGroup;
class ShellServices;
class DateFormatDelegate;
class StampGroup;
struct JobState;

// What the window works with besides itself.
struct WindowServices {
  JobState* jobState = nullptr;
  PowerOff* powerOff = nullptr;
  ShellServices* shell = nullptr;
  BackEndProbes probes;
};

class CZeloDlg : public QMainWindow {
  Q_OBJECT

 public:
  // The size of the client area in dialog units.
  static constexpr QSize kClientUnits{581, 319};

  explicit CZeloDlg(const WindowServices& services, QWidget* parent = nullptr);
  ~CZeloDlg() override;

  // The command line: video files join the list, a project file opens.
  void OpenArguments(const QStringList& arguments);

  // After the settings were reset or loaded: the controls show them, the repeat state is at
  // rest, and the title names the project.
  void ResetMainWindow(const QString& titlePath = {});
  // The settings take the stamp groups' values.
  void StoreStampControls();
  void SetBatchRunning(bool running);
  void SetSaveEnabled(bool enabled);
  void SetTitle(const QString& path);
  void UpdateRecentMenu();
  void RefreshPreview();
  // A log line of the window itself (user-interface thread).
  void AppendLog(const std::string& line);
  // Writes the log file; silent when it cannot.
  bool WriteLogFile();
  void RunCommand(int command);

  SessionState& State() { return state_; }
  bool IsIdle() const { return state_.settings.interfaceIdle != 0; }
  RunState BatchState() const { return batch_.State(); }
  LogBook& Log() { return logBook_; }
  ControlLayout& Layout() { return *layout_; }
  FileList& Files() { return *files_; }
  StampGroup& DateStamp() { return *date_; }
  StampGroup& TimeStamp() { return *time_; }
  RunGroup& Run() { return *run_; }
  PreviewArea& Preview() { return *preview_; }
  MainMenu& Menu() { return *menu_; }
  CZeloLog& LogWindow() { return *log_; }
  AutoRepeat& Repeat() { return *repeat_; }
  ProjectCommands& Projects() { return *projects_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadConfiguration();
  // The controls take every value the settings hold.
  void ShowValues();
  // Stops the run, writes the configuration and asks; false when the window stays.
  bool CloseSequence();
  void FillDateFormats();
  void StampChanged();
  void UpdateCursor();
  void SetPositionLimits(const QSize& display);
  StampSettings& StampOf(const StampGroup& group);
  // Where the stamp dialogs open; an accepted one ends in StampEdited.
  void EditFont(StampGroup& group);
  // Opens a help topic for the dialogs' Help buttons.
  std::function<void(int)> HelpOpener();
  void EditDuration(StampGroup& group);
  void EditCustomFormat(StampGroup& group);
  // A dialog changed the stamp's settings: the group shows them and, with `redraw`, the
  // preview too.
  void StampEdited(StampGroup& group, bool redraw);
  void Step(int controlId);
  void Stamp();
  void Stop();
  void Preferences();
  void Zoom(int zoom);
  void ShowLogLines();
  void ShowBatchMessage(const std::string& text, const std::string& caption, MessageIcon icon);
  void RunStateChanged(RunState state);

  WindowServices services_;
  SessionState state_;
  LogBook logBook_;
  QWidget* client_;
  std::unique_ptr<ControlLayout> layout_;
  AutoRepeat* repeat_;
  PreviewArea* preview_;
  StampGroup* date_;
  StampGroup* time_;
  DateFormatDelegate* dateFormats_ = nullptr;
  FileList* files_;
  RunGroup* run_;
  MainMenu* menu_;
  CZeloLog* log_;
  std::unique_ptr<RecentList> recent_;
  std::unique_ptr<ProjectCommands> projects_;
  int selectionBeforeRun_ = -1;
  bool closing_ = false;
  WindowBatchCallbacks callbacks_;
  // Last, so that it is gone (its thread ended) before anything it reports to.
  BatchRun batch_;
};

}  // namespace quarvix
