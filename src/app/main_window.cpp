/*
 * Joins the window's parts. The stamp groups, file list, preview, run group, menu and log window
 * all edit or show the one session state_, and edits go through StoreStampControls, UpdateModified
 * and RefreshPreview. UpdateModified compares the project part of the state with the copy
 * MarkSaved took, which drives the title's star and Save. Stamp hands the request to the
 * BatchPreparer without blocking the window, and StartPrepared starts the batch, whose callbacks
 * report files, progress, messages and the run's end back to this window. Closing runs
 * CloseSequence, which asks every question first, then stops the run, keeps the window and writes
 * the log.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <cstring>

#include "app/batch_preparer.h"
#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/desktop_notifier.h"
#include "app/file_list.h"
#include "app/log_dialog.h"
#include "app/main_menu.h"
#include "app/navigation_keys.h"
#include "app/preview_area.h"
#include "app/project_commands.h"
#include "app/recent_list.h"
#include "app/run_checks.h"
#include "app/run_group.h"
#include "app/run_summary.h"
#include "app/shell_services.h"
#include "app/stamp_group.h"
#include "app/window_memory.h"
#include "dialogs/about_dialog.h"
#include "dialogs/auto_repeat.h"
#include "dialogs/control_tooltips.h"
#include "dialogs/custom_format_dialog.h"
#include "dialogs/date_format_delegate.h"
#include "dialogs/duration_dialog.h"
#include "dialogs/font_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "pipeline/job_state.h"
#include "platform/app_folders.h"
#include "settings/configuration_file.h"
#include "settings/extension_block.h"
#include "settings/job_description.h"
#include "settings/new_configuration.h"
#include "stamp/stamp_text.h"

namespace quarvix {
namespace {

// Stamps keep this far from the frame's right and bottom edges.
constexpr int kPositionMargin = 20;

// Information is also the answer for any value outside the listed cases, since control falls out
// after the switch.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

// Seconds on the steady clock as a double; the meter uses it when the services give no clock of
// their own.
RunMeter::Clock SteadyClock() {
  return [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

// What a project stores, without what only this program run or the next start needs: the busy
// flag, the About UTC notice's check, the last folder of Add and the zoom. The hardware wish
// is the user's and stays, also on a machine without the device.
SettingsFileContents ProjectContents(const SessionState& state) {
  SettingsFileContents contents = state.Contents();
  AppSettings& s = contents.settings;
  s.interfaceIdle = 0;
  s.utcNoticeOff = 0;
  // The whole last-file field is zeroed, not just its first byte, so the byte comparison in
  // SameContents sees no leftover characters.
  std::memset(s.lastAddedFile, 0, sizeof s.lastAddedFile);
  s.previewZoom = 0;
  return contents;
}

// The settings record is compared as raw bytes; the custom formats and the output folder use their
// own equality.
bool SameContents(const SettingsFileContents& a, const SettingsFileContents& b) {
  return std::memcmp(&a.settings, &b.settings, sizeof a.settings) == 0 &&
         a.customFormats == b.customFormats && a.outputFolder == b.outputFolder;
}

}  // namespace

// The member initializers wire the batch to this window: callbacks_ turns each batch report into a
// call of the matching method here.
MainWindow::MainWindow(const WindowServices& services, QWidget* parent)
    : QMainWindow(parent),
      services_(services),
      client_(new QWidget(this)),
      meter_(services.clock ? services.clock : SteadyClock()),
      callbacks_(this, logBook_,
                 {.selectEntry = [this](int index) { FileStarted(index); },
                  .logArrived = [this] { ShowLogLines(); },
                  .progress = [this](float percent) { FileProgress(percent); },
                  .message = [this](const std::string& text, const std::string& caption,
                                    MessageIcon icon) { ShowBatchMessage(text, caption, icon); },
                  .runStateChanged = [this](RunState state) { RunStateChanged(state); },
                  .fileFinished = [this](const FileOutcome& outcome) { FileFinished(outcome); }}),
      batch_(*services.jobState, state_.formats, callbacks_, *services.powerOff) {
  setCentralWidget(client_);
  // Every control below is placed through this layout in dialog units, so the layout must exist
  // before any group is made.
  layout_ = std::make_unique<ControlLayout>(client_, DialogUnits(client_->font()), kClientUnits);
  repeat_ = new AutoRepeat([this](int id) { Step(id); }, this);
  preview_ = new PreviewArea(*layout_, *repeat_, *services.jobState, state_, this);
  preparer_ = new BatchPreparer([this](const PreparedBatch& batch) { StartPrepared(batch); }, this);
  date_ = new StampGroup(StampGroup::Kind::kDate, *layout_, *repeat_, this);
  time_ = new StampGroup(StampGroup::Kind::kTime, *layout_, *repeat_, this);
  files_ = new FileList(
      *layout_, state_, *services.shell, [this](const std::string& line) { AppendLog(line); },
      this);
  run_ = new RunGroup(*layout_, this);
  menu_ = new MainMenu(menuBar(), this);
  log_ = new LogDialog(this);
  recent_ = std::make_unique<RecentList>();
  projects_ = std::make_unique<ProjectCommands>(*this, *services.shell, *recent_);
  status_ = statusBar();
  runStatus_ = new QLabel(status_);
  runStatus_->setTextFormat(Qt::PlainText);
  overall_ = new QProgressBar(status_);
  // The bar counts in tenths of a percent: an overall share of 0.4567 becomes 456.
  overall_->setRange(0, 1000);
  overall_->setFormat(QStringLiteral("All files: %p%"));
  overall_->setFixedWidth(DialogUnits(client_->font()).X(140));
  overall_->hide();
  status_->addWidget(runStatus_, 1);
  status_->addPermanentWidget(overall_);
  runTimer_ = new QTimer(this);
  runTimer_->setInterval(1000);
  connect(runTimer_, &QTimer::timeout, this, &MainWindow::UpdateRunDisplay);
  // The layout's client size plus the heights of the menu and status bars, so the controls get
  // their full room.
  resize(layout_->InitialSize() +
         QSize(0, menuBar()->sizeHint().height() + status_->sizeHint().height()));
  // Watching the client's resizes lets eventFilter pass each new size on to the layout.
  client_->installEventFilter(this);

  // The position limits start from the preview's display size and then follow each
  // DisplaySizeChanged.
  SetPositionLimits(preview_->DisplaySize());
  connect(date_, &StampGroup::Changed, this, &MainWindow::StampChanged);
  connect(time_, &StampGroup::Changed, this, &MainWindow::StampChanged);
  connect(files_, &FileList::SelectionChanged, preview_, &PreviewArea::SelectFile);
  connect(preview_, &PreviewArea::LogLine, this, &MainWindow::AppendLog);
  connect(preview_, &PreviewArea::Message, this,
          [this](const QString& text, const QString& caption) {
            ShowMessageBox(text.toStdString(), caption.toStdString(), MessageIcon::kError);
          });
  connect(preview_, &PreviewArea::BusyChanged, this, &MainWindow::UpdateCursor);
  connect(preview_, &PreviewArea::DisplaySizeChanged, this, &MainWindow::SetPositionLimits);
  dateFormats_ = new DateFormatDelegate(state_.settings.language, this);
  date_->SetFormatDelegate(dateFormats_);
  for (StampGroup* group : {date_, time_}) {
    connect(group, &StampGroup::FontRequested, this, [this, group] { EditFont(*group); });
    connect(group, &StampGroup::DurationRequested, this, [this, group] { EditDuration(*group); });
    connect(group, &StampGroup::CustomFormatRequested, this,
            [this, group] { EditCustomFormat(*group); });
    connect(group, &StampGroup::NotANumber, this, [this] {
      ShowMessageBox("Enter a positive integer.", "Warning", MessageIcon::kWarning);
    });
    connect(group, &StampGroup::NotAMargin, this, [this] {
      ShowMessageBox(
          "Enter a margin in percent, from 0 to " + std::to_string(kMaxMargin / 100) + ".",
          "Warning", MessageIcon::kWarning);
    });
    connect(group, &StampGroup::MarginsEdited, this,
            [this, group](const AnchorPlacement& placement) { MarginsEdited(*group, placement); });
  }
  connect(files_, &FileList::ListChanged, this, [this] {
    lastRun_.clear();
    UpdateRunDisplay();
  });
  connect(files_, &FileList::OutputFolderChanged, this, &MainWindow::UpdateModified);
  connect(files_, &FileList::TimeZoneRequested, this, [this] { Preferences(true); });
  connect(run_, &RunGroup::StampClicked, this, &MainWindow::Stamp);
  connect(run_, &RunGroup::StopClicked, this, &MainWindow::Stop);
  connect(run_, &RunGroup::ViewLogClicked, this, &MainWindow::ShowLogWindow);
  connect(menu_, &MainMenu::Command, this, &MainWindow::RunCommand);
  connect(menu_, &MainMenu::RecentChosen, this,
          [this](const QString& path) { projects_->OpenRecent(path); });
  // Enter does nothing (no button here is a default one); Escape and the other keys are
  // NavigationKeys'.
  new NavigationKeys(*this);
  ApplyControlTooltips(client_, window_template::kMainWindow);

  // The order matters: defaults are shown first, then the stored configuration over them, then the
  // stored window. MarkSaved comes last, so the loaded state counts as unmodified.
  ResetMainWindow();
  LoadConfiguration();
  RestoreWindow();
  run_->ResetProgress();
  SetBatchRunning(false);
  UpdateRecentMenu();
  MarkSaved();
  UpdateRunDisplay();
}

MainWindow::~MainWindow() {
  // Stops any batch that is still running when the window is destroyed.
  batch_.Stop();
}

void MainWindow::LoadConfiguration() {
  if (!state_.LoadConfiguration()) {
    // No configuration yet, or none that can be read (without a message): a first start gets
    // what suits the clips of any camera or phone. A stored file keeps its own meaning.
    ResetToNewConfiguration(state_.settings);
    ResetMainWindow();
    return;
  }
  // A loaded configuration puts its project path in the title.
  ResetMainWindow(QString::fromStdString(FieldText(state_.settings.projectPath)));
}

void MainWindow::RestoreWindow() {
  const WindowMemory memory = WindowMemory::Load();
  // A stored geometry wins; the large first size applies only when none is stored and the services
  // ask for it.
  if (!memory.geometry.isEmpty()) {
    restoreGeometry(memory.geometry);
  } else if (const QScreen* screen = this->screen(); screen && services_.largeFirstStart) {
    // The first start: most of the screen, so that the preview is large and the list shows its
    // columns; never smaller than the layout's own size.
    const QRect available = screen->availableGeometry();
    // Example: a 1000x700 layout on a 1920x1080 area grows to 1536x864; a layout larger than the
    // area is cut down to the area.
    const QSize first = size().expandedTo(available.size() * 4 / 5).boundedTo(available.size());
    resize(first);
    move(available.center() - QPoint(first.width() / 2, first.height() / 2));
  }
  // A negative share and a zero zoom mean nothing was stored, so the current values stay.
  if (memory.columnShare >= 0) layout_->SetColumnShare(memory.columnShare);
  if (memory.zoom != 0) Zoom(memory.zoom);
}

void MainWindow::SaveWindow() {
  WindowMemory memory;
  memory.geometry = saveGeometry();
  memory.columnShare = layout_->ColumnShare();
  memory.zoom = state_.settings.previewZoom;
  // A failed save only adds a log line; the caller goes on.
  if (!memory.Save())
    AppendLog("app: the window's size and place cannot be kept in " +
              WindowMemory::Path().toStdString());
}

void MainWindow::ResetMainWindow(const QString& titlePath) {
  ShowValues();
  repeat_->Reset();
  // Auto-shutdown and progress are cleared only for an empty list, so a reset with files listed
  // keeps them.
  if (files_->Count() == 0) {
    run_->ClearAutoShutdown();
    run_->ResetProgress();
  }
  preview_->ResetPosition();
  state_.settings.interfaceIdle = 1;
  SetTitle(titlePath);
}

void MainWindow::SetTitle(const QString& path) {
  titlePath_ = path;
  // Example: a modified project /a.zelo during a run at 42% reads "42% - *Quarvix - /a.zelo".
  QString title = path.isEmpty() ? QStringLiteral("Quarvix") : QStringLiteral("Quarvix - ") + path;
  if (state_.projectModified) title.prepend(QLatin1Char('*'));
  if (runActive_)
    title.prepend(QStringLiteral("%1% - ").arg(static_cast<int>(meter_.Overall() * 100)));
  setWindowTitle(title);
}

void MainWindow::MarkSaved() {
  // saved_ holds the project part as it was last saved or loaded; UpdateModified compares the
  // current state against it.
  saved_ = ProjectContents(state_);
  UpdateModified();
}

void MainWindow::UpdateModified() {
  state_.projectModified = !SameContents(ProjectContents(state_), saved_);
  // Save is enabled only while idle and with a change to save.
  menu_->SetSaveEnabled(IsIdle() && state_.projectModified);
  SetTitle(titlePath_);
}

void MainWindow::SettingsReplaced() {
  files_->RefreshDetails();
}

void MainWindow::ShowValues() {
  FillDateFormats();
  date_->Show(state_.settings.dateStamp);
  time_->Show(state_.settings.timeStamp);
  ShowPlacement(*date_);
  ShowPlacement(*time_);
  files_->ShowOutputFolder();
  menu_->SetZoom(state_.settings.previewZoom);
  preview_->SetZoom(state_.settings.previewZoom);
}

void MainWindow::StoreStampControls() {
  date_->Store(state_.settings.dateStamp);
  time_->Store(state_.settings.timeStamp);
}

void MainWindow::FillDateFormats() {
  // Each entry shows a sample date in its format and the current language; the open list draws
  // the same texts.
  const int language = state_.settings.language;
  if (dateFormats_) dateFormats_->SetLanguage(language);
  // Index 0 is always the custom entry; the sample entries follow from format 1 on.
  QStringList captions{QStringLiteral("Custom")};
  // Line breaks in a sample are collapsed into one space, so the closed box shows one line.
  for (int i = 1; i < DateFormatCount(language); ++i)
    captions.append(
        DateFormatDelegate::SampleText(i, language)
            .replace(QRegularExpression(QStringLiteral("[\r\n]+")), QStringLiteral(" ")));
  date_->SetFormatCaptions(captions);
}

void MainWindow::SetBatchRunning(bool running) {
  // interfaceIdle goes into the configuration; ProjectContents clears it, so a run never marks the
  // project as modified.
  state_.settings.interfaceIdle = running ? 0 : 1;
  files_->SetIdle(!running);
  preview_->SetIdle(!running);
  date_->SetIdle(!running);
  time_->SetIdle(!running);
  run_->SetRunning(running);
  UpdateCursor();
  // As in UpdateModified, Save follows projectModified only while idle.
  menu_->SetIdle(!running, state_.projectModified);
}

void MainWindow::UpdateRecentMenu() {
  menu_->SetRecent(recent_->Entries());
}

void MainWindow::RefreshPreview() {
  preview_->Refresh();
}

void MainWindow::UpdateCursor() {
  // The arrow stays usable beside the busy sign: Stop and the log window answer during a run.
  if (preview_->Busy() || !IsIdle())
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void MainWindow::SetPositionLimits(const QSize& display) {
  // A picture smaller than the margin still lets the stamp sit at its top-left corner.
  const QSize limit(std::max(0, display.width() - kPositionMargin),
                    std::max(0, display.height() - kPositionMargin));
  // Example: a 1920x1080 display gives a limit of 1900x1060; a display 15 pixels wide gives a
  // width limit of 0.
  date_->SetLimit(limit);
  time_->SetLimit(limit);
}

StampSettings& MainWindow::StampOf(const StampGroup& group) {
  // Any group other than date_ is taken as the time stamp.
  return &group == date_ ? state_.settings.dateStamp : state_.settings.timeStamp;
}

void MainWindow::EditFont(StampGroup& group) {
  StoreStampControls();
  // Stamp 0 is the date and 1 the time, as AnchorOf and SetAnchor number them.
  const int stamp = &group == date_ ? 0 : 1;
  const AnchorPlacement stored = AnchorOf(state_.settings, stamp);
  AnchorPlacement placement = stored;
  // On cancel nothing more is stored, shown or redrawn; the placement is edited on a copy.
  if (!EditFontAttributes(this, StampOf(group), HelpOpener(), &placement)) return;
  // A record without the placement block keeps its bytes unless the placement changed.
  if (!(placement == stored)) SetAnchor(state_.settings, stamp, placement);
  // True redraws the preview, since the font shows in it.
  StampEdited(group, true);
}

void MainWindow::ShowPlacement(StampGroup& group) {
  group.ShowPlacement(AnchorOf(state_.settings, &group == date_ ? 0 : 1));
}

void MainWindow::MarginsEdited(StampGroup& group, const AnchorPlacement& placement) {
  // The edits keep their values in range, so the placement is always taken.
  SetAnchor(state_.settings, &group == date_ ? 0 : 1, placement);
  ShowPlacement(group);
  UpdateModified();
  RefreshPreview();
}

void MainWindow::EditDuration(StampGroup& group) {
  StoreStampControls();
  // The preview shows no schedule: nothing to redraw.
  if (quarvix::EditDuration(this, StampOf(group), HelpOpener())) StampEdited(group, false);
}

std::function<void(int)> MainWindow::HelpOpener() {
  return [this](int context) { services_.shell->ShowHelp(context); };
}

void MainWindow::EditCustomFormat(StampGroup& group) {
  StoreStampControls();
  StampSettings& stamp = StampOf(group);
  // The date stamp edits the custom format of the current language group only.
  std::string& custom = &group == date_
                            ? state_.formats.date[std::min(state_.settings.language, 3)][0]
                            : state_.formats.time[0];
  // The stamp's field is first filled from the table entry of the language group, where std::min
  // makes every language above 3 use group 3, so the dialog opens on the stored format.
  SetFieldText(stamp.customFormat, custom);
  const bool accepted = quarvix::EditCustomFormat(this, stamp, &group == date_,
                                                  state_.settings.language, HelpOpener());
  if (accepted) custom = FieldText(stamp.customFormat);
  // Whether accepted or not, the flags follow the table's text.
  UpdateCustomFormatFlags(stamp);
  UpdateModified();
  RefreshPreview();
}

void MainWindow::StampEdited(StampGroup& group, bool redraw) {
  group.Show(StampOf(group));
  ShowPlacement(group);
  UpdateModified();
  if (redraw) RefreshPreview();
}

void MainWindow::StampChanged() {
  StoreStampControls();
  UpdateModified();
  RefreshPreview();
}

void MainWindow::Step(int controlId) {
  // An arrow step goes to the preview if it owns the control, else to the stamp group that owns
  // it; an id nobody owns does nothing.
  if (preview_->Owns(controlId)) return preview_->Navigate(controlId);
  for (StampGroup* group : {date_, time_}) {
    if (!group->Owns(controlId)) continue;
    const int stamp = group == date_ ? 0 : 1;
    const AnchorPlacement placement = AnchorOf(state_.settings, stamp);
    if (placement.anchor == StampAnchor::kAbsolute)
      return group->Nudge(controlId, repeat_->StepX(), repeat_->StepY());
    // An anchored stamp keeps its corner; the arrow moves it by the step in the picture's
    // pixels, which takes margin from the edge it approaches.
    const QSize size = preview_->DisplaySize();
    // The shorter side, at least 1, so an empty display cannot cause a division by zero.
    const int shorter = std::max(1, std::min(size.width(), size.height()));
    const QPoint way = group->Direction(controlId);
    const auto share = [shorter](int pixels) {
      // Pixels become hundredths of a percent of the shorter side, rounded up so that a one-pixel
      // step always moves: 5 pixels on 1080 gives (50000 + 1079) / 1080 = 47.
      return static_cast<int32_t>((int64_t{pixels} * 10000 + shorter - 1) / shorter);
    };
    const AnchorPlacement moved = MoveAnchoredStamp(placement, way.x() * share(repeat_->StepX()),
                                                    way.y() * share(repeat_->StepY()));
    // An unchanged placement skips storing, the modified check and the redraw.
    if (moved == placement) return;
    SetAnchor(state_.settings, stamp, moved);
    ShowPlacement(*group);
    UpdateModified();
    return RefreshPreview();
  }
}

// Any number not listed falls to default and does nothing.
void MainWindow::RunCommand(int command) {
  switch (command) {
    case command::kNew:
      return projects_->New();
    case command::kOpen:
      return projects_->Open();
    case command::kSave:
      projects_->Save();
      return;
    case command::kSaveAs:
      projects_->SaveAs();
      return;
    case command::kPreferences:
      return Preferences();
    case command::kExit:
      close();
      return;
    case command::kActualSize:
      // Zoom 1 is actual size and 2 fits the window, as MainMenu::SetZoom reads them.
      return Zoom(1);
    case command::kFitToWindow:
      return Zoom(2);
    case command::kQuickStart:
      return services_.shell->ShowHelp(help::kQuickStart);
    case command::kContent:
      return services_.shell->ShowHelp(help::kContents);
    case command::kAbout: {
      AboutDialog about(this);
      about.exec();
      return;
    }
    default:
      return;
  }
}

void MainWindow::Preferences(bool timeZone) {
  // Ignored while a run is active; the menu greys the item then as well.
  if (!IsIdle()) return;
  StoreStampControls();
  // The language before the dialog, so that a change can be seen and the date format fitted to it.
  const int language = state_.settings.language;
  PreferencesDialog preferences(
      state_.settings, services_.probes,
      [this](int context) { services_.shell->ShowHelp(context); }, this);
  if (timeZone) preferences.FocusTimeZone();
  if (preferences.exec() != QDialog::Accepted) return;
  if (state_.settings.language != language) FitDateFormatToLanguage(state_.settings);
  FillDateFormats();
  date_->Show(state_.settings.dateStamp);
  ShowPlacement(*date_);
  UpdateModified();
  // The zone or the time adjustment may have changed what the list's recording times are.
  files_->RefreshDetails();
  RefreshPreview();
}

void MainWindow::Zoom(int zoom) {
  // An unchanged zoom does nothing, not even a redraw.
  if (state_.settings.previewZoom == zoom) return;
  state_.settings.previewZoom = zoom;
  menu_->SetZoom(zoom);
  preview_->SetZoom(zoom);
}

bool MainWindow::PreparingBatch() const {
  return preparer_->Busy();
}

void MainWindow::Stamp() {
  // A press while a run or a preparation is under way is ignored.
  if (batch_.State() != kRunIdle || preparer_->Busy()) return;
  StoreStampControls();
  BatchRequest request;
  request.files = files_->Entries();
  request.outputFolder = state_.outputFolder;
  request.autoShutdown = run_->AutoShutdown();
  request.description = JobDescriptionFrom(state_.settings);
  // Sources are read only where an earlier output may be, and the probes may be slow to answer:
  // the window goes on meanwhile.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The busy cursor set above is restored in StartPrepared, which the preparer calls with its
  // result.
  preparer_->Prepare(std::move(request), state_.formats, services_.probes);
}

void MainWindow::StartPrepared(const PreparedBatch& batch) {
  // Restored first, on every path, to balance the override set in Stamp.
  QApplication::restoreOverrideCursor();
  // A result that arrives while closing, or after another run has started, is dropped.
  if (closing_ || batch_.State() != kRunIdle) return;
  if (batch.Refused())
    return ShowMessageBox(batch.refusal, batch.refusalCaption, batch.refusalIcon);
  // skipStamped starts true; ConfirmPreparedBatch may change it.
  bool skipStamped = true;
  if (!ConfirmPreparedBatch(this, batch, skipStamped)) return;
  // The selection is kept so that RunStateChanged can return to it after the run has moved it file
  // by file.
  selectionBeforeRun_ = files_->CurrentRow();
  // The last run's summary gives way to this run.
  if (summary_) summary_->close();
  std::vector<int64_t> frames;
  // One frame count per listed file, in list order, for the meter.
  for (int i = 0; i < files_->Count(); ++i) frames.push_back(files_->FramesAt(i));
  meter_.Start(std::move(frames));
  outcomes_.clear();
  summaryDue_ = false;
  runActive_ = true;
  // The preview lets go of the frame pool before the run takes it.
  preview_->SetIdle(false);
  // A batch that fails to start undoes the run's marks: the meter is emptied and the preview gets
  // the frame pool back.
  if (StartBatch(batch_, batch, skipStamped)) {
    SetBatchRunning(true);
    runTimer_->start();
  } else {
    runActive_ = false;
    meter_.Start({});
    preview_->SetIdle(true);
  }
  UpdateRunDisplay();
}

void MainWindow::Stop() {
  // The run group is told first, then the batch is asked to stop.
  run_->StopRequested();
  batch_.Stop();
}

void MainWindow::RunStateChanged(RunState state) {
  // Only kRunRunning keeps the window busy; any other state counts as the end of the run.
  if (state == kRunRunning) return SetBatchRunning(true);
  SetBatchRunning(false);
  files_->Select(selectionBeforeRun_);
  // The batch's closing sentence comes next; the summary shows it.
  summaryDue_ = runActive_;
  // summaryDue_, set just above, is true only when a run was active, so a state change without a
  // run shows no summary.
  runActive_ = false;
  runTimer_->stop();
  UpdateRunDisplay();
}

void MainWindow::FileStarted(int index) {
  files_->Select(index);
  run_->ResetProgress();
  meter_.FileStarted(index);
  UpdateRunDisplay();
}

void MainWindow::FileProgress(float percent) {
  run_->SetProgress(percent);
  meter_.FileProgress(percent);
  UpdateRunDisplay();
}

void MainWindow::FileFinished(const FileOutcome& outcome) {
  outcomes_.push_back(outcome);
  meter_.FileEnded(outcome.index);
  UpdateRunDisplay();
}

void MainWindow::ShowBatchMessage(const std::string& text, const std::string& caption,
                                  MessageIcon icon) {
  if (closing_) return;
  // std::exchange reads and clears the flag in one step, so only the first message after a run
  // becomes its summary.
  if (std::exchange(summaryDue_, false)) return ShowRunSummary(text, icon);
  // A file's warning during a run is in the log and, with its reason, in the summary: no box
  // stands in the way while the run goes on.
  if (runActive_) return;
  ShowMessageBox(text, caption, icon);
}

void MainWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
  // Shown without waiting: the window stays usable.
  auto* box = new QMessageBox(BoxIcon(icon), QString::fromStdString(caption),
                              QString::fromStdString(text), QMessageBox::Ok, this);
  // The box deletes itself when it is closed, so nothing else has to free it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::ShowRunSummary(const std::string& headline, MessageIcon icon) {
  // The file count is the meter's, which was fixed when the run started.
  const int files = meter_.FileCount();
  auto* summary = new RunSummary(QString::fromStdString(headline), icon, outcomes_, files, this);
  summary->setAttribute(Qt::WA_DeleteOnClose);
  connect(summary, &RunSummary::ViewLogRequested, this, &MainWindow::ShowLogWindow);
  summary_ = summary;
  summary->open();
  const QString counts = RunSummary::Counts(outcomes_, files);
  // lastRun_ keeps these counts in the status line until the list changes.
  lastRun_ = counts;
  UpdateRunDisplay();
  // Without a notifier, the summary box alone reports the end.
  if (services_.notifier)
    services_.notifier->Notify(QStringLiteral("Quarvix: stamping finished"),
                               QString::fromStdString(headline) + QLatin1Char(' ') + counts);
}

void MainWindow::UpdateRunDisplay() {
  if (!runActive_) {
    overall_->hide();
    // Example: three files and no last run read "3 files to stamp."; one file reads "1 file to
    // stamp.".
    const int count = files_->Count();
    // After a run its counts stay until the list changes.
    runStatus_->setText(
        !lastRun_.isEmpty() ? QStringLiteral("Last run: ") + lastRun_
        : count == 0 ? QStringLiteral("Add videos, choose the output folder and press Stamp.")
                     : QStringLiteral("%1 file%2 to stamp.").arg(count).arg(count == 1 ? "" : "s"));
    SetTitle(titlePath_);
    return;
  }
  const int current = meter_.CurrentFile();
  // CurrentFile is negative before the first file starts; the number shown is one-based.
  QString text = current >= 0 ? QStringLiteral("File %1 of %2: %3")
                                    .arg(current + 1)
                                    .arg(meter_.FileCount())
                                    .arg(files_->NameAt(current))
                              : QStringLiteral("Starting the run");
  // Example: 7.26 fps shows as 7.3 and 24.6 as 25, because one decimal is shown only below 10.
  if (const std::optional<double> fps = meter_.FramesPerSecond())
    text += QStringLiteral("  ·  %1 fps").arg(*fps, 0, 'f', *fps < 10 ? 1 : 0);
  if (const std::optional<double> left = meter_.SecondsLeft())
    text += QStringLiteral("  ·  ") + QString::fromStdString(RunMeter::TimeLeftText(*left));
  runStatus_->setText(text);
  overall_->setValue(static_cast<int>(meter_.Overall() * 1000));
  overall_->show();
  SetTitle(titlePath_);
}

RunSummary* MainWindow::Summary() const {
  return summary_;
}

QString MainWindow::RunStatus() const {
  return runStatus_->text();
}

int MainWindow::OverallProgress() const {
  return overall_->value();
}

void MainWindow::ShowLogWindow() {
  log_->show();
  // Raising brings an already open log window to the front.
  log_->raise();
}

void MainWindow::ShowLogLines() {
  std::vector<std::string> lines;
  // TakeUnread moves the mark, so each line reaches the window only once.
  for (LogEntry& entry : logBook_.TakeUnread()) lines.push_back(std::move(entry.line));
  log_->AppendLines(lines);
}

void MainWindow::AppendLog(const std::string& line) {
  // Each of the window's own lines goes in as a warning from "app" and shows at once.
  logBook_.Append(LogEntry{LogLevel::kWarning, "app", line});
  ShowLogLines();
}

bool MainWindow::WriteLogFile() {
  return logBook_.Write(LogFilePath());
}

void MainWindow::OpenArguments(const QStringList& arguments) {
  QStringList videos;
  bool projectOpened = false;
  for (const QString& argument : arguments) {
    // Any argument without the zelo suffix, in any letter case, counts as a video.
    if (QFileInfo(argument).suffix().compare(QLatin1String("zelo"), Qt::CaseInsensitive) != 0) {
      videos.append(argument);
    } else if (projectOpened) {
      AppendLog("app: not opened, one project at a time: " + argument.toStdString());
    } else {
      // Only an open that succeeds counts, so after a failed project a later one on the command
      // line is still tried.
      projectOpened = projects_->OpenPath(QFileInfo(argument).absoluteFilePath());
    }
  }
  // The videos are added in one call, after any project has been opened.
  if (!videos.isEmpty()) files_->AddFromOutside(videos);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && event->type() == QEvent::Resize)
    layout_->Resize(static_cast<QResizeEvent*>(event)->size());
  // The event is always passed on, never swallowed.
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A false answer keeps the window open and lets any run go on.
  if (CloseSequence()) {
    log_->hide();
    if (summary_) summary_->close();
    event->accept();
  } else {
    event->ignore();
  }
}

bool MainWindow::ConfirmStopRun() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                  QStringLiteral("Files are being stamped. Stop the run and exit Quarvix?"),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  // Cancel is the default button, so Enter alone does not stop a run.
  box.button(QMessageBox::Ok)->setText(QStringLiteral("Stop and Exit"));
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

bool MainWindow::CloseSequence() {
  StoreStampControls();
  std::string error;
  const std::filesystem::path configuration = ConfigurationFilePath();
  // The configuration is saved before any question, so even a cancelled exit keeps it; an error
  // text is logged even when the save returned true.
  if (!SaveSettingsFile(configuration, state_.Contents(), &error) || !error.empty())
    AppendLog("app: the configuration file " + configuration.string() + ": " + error);
  // Every question comes before anything is stopped, so that Cancel lets a run go on.
  if (batch_.State() != kRunIdle && !ConfirmStopRun()) return false;
  // Unsaved project changes are asked about after the run question, still before anything is
  // stopped.
  if (!projects_->ConfirmExit()) return false;

  QApplication::setOverrideCursor(Qt::BusyCursor);
  // A run in progress ends here: its job removes the unfinished output and says so in the log.
  if (batch_.State() != kRunIdle) {
    batch_.Stop();
    // Waiting lets the job finish removing its output before the stages are checked.
    batch_.Wait();
    // Its last reports are waiting in the queue: the window takes them now, without the
    // summary box, which would stand in the way of the exit prompt.
    closing_ = true;
    // closing_ makes StartPrepared and ShowBatchMessage drop what these queued reports would show.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    closing_ = false;
  }
  for (Stage stage : {kStageTimeCodes, kStageDecode, kStageStamp, kStageEncode}) {
    StageControl& control = services_.jobState->stage(stage);
    // Any stage still running after the batch ended is stopped and waited for, one stage after
    // another in this order.
    if (control.IsRunning()) control.StopAndWait(false);
  }
  QApplication::restoreOverrideCursor();
  // The window and the log are written last, after everything has stopped, so the log holds the
  // run's final lines.
  SaveWindow();
  WriteLogFile();
  return true;
}

}  // namespace quarvix
