// The main window: the preview area, the two stamp groups, the files group and the run group
// laid out as one dialog, with the Project, View and Help menus. It owns the settings being
// edited, the log and the batch run, and delegates each area to its own class.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "app/log_book.h"
#include "app/run_meter.h"
#include "app/window_batch_callbacks.h"
#include "engine/batch_run.h"
#include "session/hardware_probes.h"
#include "session/session_state.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace quarvix {

class AutoRepeat;
class LogDialog;
class ControlLayout;
class DesktopNotifier;
class FileList;
class MainMenu;
class PowerOff;
class PreviewArea;
class BatchPreparer;
struct PreparedBatch;
class ProjectCommands;
class RecentList;
class RunGroup;
class RunSummary;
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
  // The note at the end of a run; none when null.
  DesktopNotifier* notifier = nullptr;
  // Seconds on a steady clock, for the frames per second and the time left; the system's
  // steady clock when empty.
  RunMeter::Clock clock;
  // With no remembered geometry the window opens over most of the screen rather than at the
  // layout's own size.
  bool largeFirstStart = true;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The size of the client area in dialog units.
  static constexpr QSize kClientUnits{581, 319};

  explicit MainWindow(const WindowServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The command line: video files join the list, a project file opens.
  void OpenArguments(const QStringList& arguments);

  // After the settings were reset or loaded: the controls show them, the repeat state is at
  // rest, and the title names the project.
  void ResetMainWindow(const QString& titlePath = {});
  // The settings take the stamp groups' values.
  void StoreStampControls();
  void SetBatchRunning(bool running);
  // The title names the project at `path` (none when empty), marks unsaved changes and, during
  // a run, shows how far it has come.
  void SetTitle(const QString& path);
  // What a project stores now counts as saved: the changes since are what "Save changes?"
  // asks about.
  void MarkSaved();
  // Compares what a project stores with what was last saved or opened, and shows the answer in
  // the title and the Save command.
  void UpdateModified();
  // The settings were replaced (New, Open): the list tells the recording times anew.
  void SettingsReplaced();
  void UpdateRecentMenu();
  void RefreshPreview();
  // A log line of the window itself (user-interface thread): something asked of it that it
  // did not do, a warning.
  void AppendLog(const std::string& line);
  // Writes the log file; silent when it cannot.
  bool WriteLogFile();
  void RunCommand(int command);

  SessionState& State() { return state_; }
  bool IsIdle() const { return state_.settings.interfaceIdle != 0; }
  RunState BatchState() const { return batch_.State(); }
  // The Stamp command's checks are under way (tests).
  bool PreparingBatch() const;
  LogBook& Log() { return logBook_; }
  ControlLayout& Layout() { return *layout_; }
  FileList& Files() { return *files_; }
  RunGroup& Run() { return *run_; }
  // The status bar's text and the whole run's progress, 0..1000.
  QString RunStatus() const;
  int OverallProgress() const;
  // The summary of the last run while it is open (null otherwise).
  RunSummary* Summary() const;
  PreviewArea& Preview() { return *preview_; }
  MainMenu& Menu() { return *menu_; }
  LogDialog& LogWindow() { return *log_; }
  AutoRepeat& Repeat() { return *repeat_; }
  ProjectCommands& Projects() { return *projects_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The configuration file, or the settings of a new configuration when there is none.
  void LoadConfiguration();
  void RestoreWindow();
  void SaveWindow();
  // The controls take every value the settings hold.
  void ShowValues();
  // Writes the configuration, asks what has to be asked, then stops a run; false when the
  // window stays (and a run goes on).
  bool CloseSequence();
  // A run is going: whether to stop it and exit.
  bool ConfirmStopRun();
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
  // What the Stamp command's preparation found: its boxes, then the run.
  void StartPrepared(const PreparedBatch& batch);
  void Stop();
  // With `timeZone`, the dialog opens at its time-zone group.
  void Preferences(bool timeZone = false);
  void Zoom(int zoom);
  void ShowLogLines();
  void ShowBatchMessage(const std::string& text, const std::string& caption, MessageIcon icon);
  void ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);
  void RunStateChanged(RunState state);
  void FileStarted(int index);
  void FileProgress(float percent);
  void FileFinished(const FileOutcome& outcome);
  void ShowRunSummary(const std::string& headline, MessageIcon icon);
  void UpdateRunDisplay();
  void ShowLogWindow();
  // Shows the placement of a stamp group in its x and y edits.
  void ShowPlacement(StampGroup& group);
  void MarginsEdited(StampGroup& group, const AnchorPlacement& placement);

  WindowServices services_;
  SessionState state_;
  LogBook logBook_;
  QWidget* client_;
  std::unique_ptr<ControlLayout> layout_;
  AutoRepeat* repeat_;
  PreviewArea* preview_;
  BatchPreparer* preparer_ = nullptr;
  StampGroup* date_;
  StampGroup* time_;
  DateFormatDelegate* dateFormats_ = nullptr;
  FileList* files_;
  RunGroup* run_;
  MainMenu* menu_;
  LogDialog* log_;
  std::unique_ptr<RecentList> recent_;
  std::unique_ptr<ProjectCommands> projects_;
  QStatusBar* status_ = nullptr;
  QLabel* runStatus_ = nullptr;
  QProgressBar* overall_ = nullptr;
  QTimer* runTimer_ = nullptr;
  RunMeter meter_;
  QString titlePath_;
  // The counts of the last run, shown until the list changes.
  QString lastRun_;
  // What a project stores, as last opened or saved (runtime and convenience fields aside).
  SettingsFileContents saved_;
  int selectionBeforeRun_ = -1;
  bool closing_ = false;
  // A run was started from here and its closing message is still to come.
  bool runActive_ = false;
  bool summaryDue_ = false;
  std::vector<FileOutcome> outcomes_;
  QPointer<RunSummary> summary_;
  WindowBatchCallbacks callbacks_;
  // Last, so that it is gone (its thread ended) before anything it reports to.
  BatchRun batch_;
};

}  // namespace quarvix
