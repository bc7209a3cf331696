// The main window as the user meets it: its controls and menu, the resize rules, the files
// group with Add, drops, Remove, Clear and Browse, the stamp groups' enabling and arrows, help.
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QtTest/QTest>
#include <fstream>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/file_list.h"
#include "app/log_dialog.h"
#include "app/main_menu.h"
#include "app/preview_area.h"
#include "app/qt_shell_services.h"
#include "app/split_handle.h"
#include "app/window_fixture.h"
#include "dialogs/auto_repeat.h"
#include "dialogs/custom_format_dialog.h"
#include "dialogs/font_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/utc_notice.h"
#include "settings/extension_block.h"
#include "settings/new_configuration.h"

namespace quarvix::test {
namespace {

using namespace control;

// The file list's entries as strings, in list order, so they can be compared with a QStringList.
QStringList Entries(MainWindow& window) {
  QStringList entries;
  for (const std::filesystem::path& path : window.Files().Entries())
    entries.append(QString::fromStdString(path.string()));
  return entries;
}

// The text of each row of the log window, from top to bottom.
QStringList LogLines(MainWindow& window) {
  QStringList lines;
  QListWidget* list = window.LogWindow().List();
  for (int i = 0; i < list->count(); ++i) lines.append(list->item(i)->text());
  return lines;
}

// Creates or truncates the file with one byte; the temporary stream is closed at the end of the
// statement.
void Touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

// Simulates a drag and drop without a real drag loop by sending the enter and drop events
// directly. The drop is only sent after the enter was accepted, as a real drag would require.
void Drop(QWidget* list, const QStringList& paths) {
  // Item views take drops on their viewport.
  QWidget* target = static_cast<QAbstractScrollArea*>(list)->viewport();
  // The mime data can live on the stack: sendEvent delivers each event synchronously.
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // An ASSERT in this void helper returns only from Drop. The calling test goes on, so it must
  // check the outcome itself, as the WaitUntil on the count does.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  ASSERT_TRUE(drop.isAccepted());
}

TEST_F(WindowTest, OpensWithEveryControlAtItsPlaceAndTheRulesOfAnIdleWindow) {
  MainWindow& window = Start();
  EXPECT_EQ(window.windowTitle(), "Quarvix");
  // The rectangles the dialog template states, in dialog units of the window's font.
  const DialogUnits units(window.centralWidget()->font());
  const struct {
    int id;
    QRect rect;
  } kPlaces[] = {{kPreviewFrame, {3, 3, 430, 225}},    {kPreviewHScroll, {3, 217, 419, 10}},
                 {kPreviewVScroll, {422, 3, 10, 214}}, {kNavigationGroup, {3, 229, 429, 36}},
                 {kTrackBar, {6, 235, 422, 12}},       {kFrameInfo, {301, 248, 125, 12}},
                 {kDateGroup, {3, 267, 213, 50}},      {kTimeGroup, {219, 267, 213, 50}},
                 {kFilesGroup, {438, 0, 140, 265}},    {kFileList, {443, 19, 130, 191}},
                 {kRunGroup, {438, 267, 140, 50}}};
  for (const auto& place : kPlaces) {
    // Asserted first so that a missing control stops the test instead of being dereferenced on the
    // next line.
    ASSERT_NE(Control(place.id), nullptr) << place.id;
    EXPECT_EQ(Control(place.id)->geometry(), units.ToPixels(place.rect)) << place.id;
  }
  // All seven navigation buttons sit on one row at y 248 dialog units, the same top as the frame
  // info field.
  for (int id : {kBack100, kBack10, kBack1, kRefresh, kForward1, kForward10, kForward100})
    EXPECT_EQ(Control(id)->y(), units.Y(248)) << id;
  const std::pair<int, const char*> kCaptions[] = {
      {kAdd, "Add"},         {kRemove, "Remove"},
      {kClear, "Clear"},     {kBrowse, "Browse"},
      {kStamp, "Stamp"},     {kStop, "Stop"},
      {kViewLog, "ViewLog"}, {kAutoShutdown, "Auto shutdown"},
      {kDateFont, "Font"},   {kTimeDuration, "Duration"},
      {kBack100, "<<<"},     {kRefresh, "Refresh"},
      {kDateUp, "^"},        {kTimeDown, "v"}};
  for (const auto& [id, caption] : kCaptions)
    EXPECT_EQ(Control<QAbstractButton>(id)->text(), caption) << id;
  // The client area is exactly the template's client size converted to pixels.
  EXPECT_EQ(window.centralWidget()->size(), units.ToPixels(MainWindow::kClientUnits));

  EXPECT_FALSE(Control(kStop)->isEnabled());
  EXPECT_TRUE(Control(kStamp)->isEnabled());
  EXPECT_EQ(Control<QProgressBar>(kProgress)->maximum(), 1000);
  EXPECT_EQ(Control<QLineEdit>(kPercent)->text(), "0.0%");
  EXPECT_FALSE(window.Menu().Action(command::kSave)->isEnabled());
  EXPECT_TRUE(window.Menu().Action(command::kFitToWindow)->isChecked());
  EXPECT_EQ(Control<QComboBox>(kDateFormat)->count(), 8);
  EXPECT_EQ(Control<QComboBox>(kTimeFormat)->itemText(14), "00:00:00");

  // Unticking a stamp's check greys the rest of its group at once and marks the project.
  Control<QCheckBox>(kDateEnable)->click();
  // Every other control of the date group is greyed. The check itself stays enabled so it can be
  // ticked again, and the time group is untouched.
  for (int id : {kDateFormat, kDateX, kDateY, kDateUp, kDateDown, kDateLeft, kDateRight, kDateFont,
                 kDateDuration})
    EXPECT_FALSE(Control(id)->isEnabled()) << id;
  EXPECT_TRUE(Control(kDateEnable)->isEnabled());
  EXPECT_TRUE(Control(kTimeFormat)->isEnabled());
  // The flag is stored as an integer, 0 when unticked.
  EXPECT_EQ(window.State().settings.dateStamp.enabled, 0);
  EXPECT_TRUE(window.State().projectModified);
}

TEST_F(WindowTest, ANewConfigurationAnchorsTheStampsAndFollowsTheSourcesSizeAndBitRate) {
  // Set before Start so that the window starts from a new configuration.
  newConfiguration = true;
  MainWindow& window = Start();
  const AppSettings& s = window.State().settings;
  // Margins are in hundredths of a percent: 300 is shown as "3 %" in the boxes below.
  EXPECT_EQ(AnchorOf(s, 0), (AnchorPlacement{StampAnchor::kTopLeft, 300, 300, 500}));
  EXPECT_EQ(AnchorOf(s, 1), (AnchorPlacement{StampAnchor::kBottomLeft, 300, 300, 500}));
  EXPECT_EQ(s.outputSizeIndex, 7);
  EXPECT_TRUE(BitrateFollowsSource(s));
  EXPECT_EQ(ZoneChoiceOf(s).mode, DefaultZoneChoice().mode);
  // The x and y boxes show the margins of each stamp's corner.
  const std::pair<int, const char*> kShown[] = {
      {kDateX, "3 %"}, {kDateY, "3 %"}, {kTimeX, "3 %"}, {kTimeY, "3 %"}};
  for (const auto& [id, text] : kShown) EXPECT_EQ(Control<QLineEdit>(id)->text(), text) << id;
  // The y label names the edge its margin is measured from: T for the top-left date stamp, B for
  // the bottom-left time stamp.
  EXPECT_EQ(Control<QLabel>(kDateYLabel)->text(), "T");
  EXPECT_EQ(Control<QLabel>(kTimeYLabel)->text(), "B");
  EXPECT_EQ(window.windowTitle(), "Quarvix");
  EXPECT_FALSE(window.State().projectModified);

  // The Preferences say so: "Same as the source" is ticked and the bit rate greyed; unticking
  // gives the bit rate back.
  const auto preferences = [&](bool untick) {
    DialogAnswers answers({[untick](QDialog* dialog) {
      auto* fromSource = FindControl<QCheckBox>(dialog, PreferencesDialog::kBitrateFromSource);
      EXPECT_TRUE(fromSource->isChecked());
      EXPECT_FALSE(FindControl(dialog, 1080)->isEnabled());
      EXPECT_FALSE(FindControl(dialog, 1081)->isEnabled());
      if (!untick) return dialog->reject();
      fromSource->click();
      EXPECT_TRUE(FindControl(dialog, 1080)->isEnabled());
      dialog->accept();
    }});
    window.Menu().Action(command::kPreferences)->trigger();
    EXPECT_TRUE(answers.AllAnswered());
  };
  preferences(false);
  EXPECT_TRUE(BitrateFollowsSource(s));
  preferences(true);
  EXPECT_FALSE(BitrateFollowsSource(s));
  EXPECT_TRUE(window.State().projectModified);

  // The next start reads it back as stored.
  ASSERT_TRUE(Close({QMessageBox::No}));
  // Destroying the running app makes Start build a fresh one from what was written to disk.
  app.reset();
  MainWindow& next = Start();
  EXPECT_FALSE(BitrateFollowsSource(next.State().settings));
  EXPECT_EQ(AnchorOf(next.State().settings, 1).anchor, StampAnchor::kBottomLeft);
}

TEST_F(WindowTest, TheWindowComesBackAsItWasClosed) {
  // The first start covers most of the screen; later ones are as the window was left.
  largeFirstStart = true;
  MainWindow& window = Start();
  const QRect available = window.screen()->availableGeometry();
  // At least four fifths of the available area, less one pixel for integer rounding: 1280
  // available pixels give 1024, and 1023 still passes.
  EXPECT_GE(window.frameGeometry().width(), available.width() * 4 / 5 - 1);
  EXPECT_GE(window.frameGeometry().height(), available.height() * 4 / 5 - 1);
  EXPECT_TRUE(available.contains(window.geometry().center()));
  window.resize(window.size() + QSize(200, 120));
  window.move(40, 30);
  // A resize may arrive later on some platforms; waiting for the central widget to pass 900 pixels
  // makes sure the new size has taken effect before it is recorded.
  ASSERT_TRUE(WaitUntil([&] { return window.centralWidget()->width() > 900; }));
  window.Layout().SetColumnShare(0.75);
  window.Menu().Action(command::kActualSize)->trigger();
  const QRect geometry = window.geometry();
  const QRect list = Control(kFileList)->geometry();
  ASSERT_TRUE(Close({}));
  app.reset();
  // Zelo.cfg keeps its size: the window's own file holds the rest.
  EXPECT_EQ(std::filesystem::file_size(Local() / "Zelo.cfg"), 7820u);
  EXPECT_TRUE(std::filesystem::exists(Local() / "window.ini"));

  MainWindow& next = Start();
  // Only the size is compared; the position may be adjusted on the next start.
  EXPECT_EQ(next.geometry().size(), geometry.size());
  EXPECT_DOUBLE_EQ(next.Layout().ColumnShare(), 0.75);
  EXPECT_EQ(Control(kFileList)->geometry(), list);
  EXPECT_TRUE(next.Menu().Action(command::kActualSize)->isChecked());
  EXPECT_EQ(next.State().settings.previewZoom, 1);
}

TEST_F(WindowTest, GrowingMovesTheRowsAndTheColumnAndShrinkingBelowTheStartMovesNothing) {
  MainWindow& window = Start();
  QWidget* client = window.centralWidget();
  const QSize start = client->size();
  const auto geometry = [this](int id) { return Control(id)->geometry(); };
  const QRect frame = geometry(kPreviewFrame), track = geometry(kTrackBar),
              timeArrow = geometry(kTimeRight), list = geometry(kFileList),
              stamp = geometry(kStamp), hint = geometry(kPreviewHint);
  // Adding the difference between the target and the current client size to the window's size
  // leaves the frame and menu bar out of the sum, so the client ends up exactly at the target.
  const auto resizeClient = [&](QSize size) {
    window.resize(window.size() + size - client->size());
    // This ASSERT returns only from the lambda; a resize that never lands still leaves the
    // geometry checks below to fail.
    ASSERT_TRUE(WaitUntil([&] { return client->size() == size; }));
  };

  // Half the added width goes to the file list, which takes all of the added height.
  resizeClient(start + QSize(120, 90));
  // Worked example for 120 x 90 added: the preview gains 60 in width and all 90 in height, the
  // list moves right by 60 and also gains 60 and 90, the rows below move down 90, and Stamp
  // follows the bottom-right corner by the full 120 x 90.
  EXPECT_EQ(geometry(kPreviewFrame), frame.adjusted(0, 0, 60, 90));
  EXPECT_EQ(geometry(kTrackBar), track.translated(0, 90));
  EXPECT_EQ(geometry(kTimeRight), timeArrow.translated(0, 90));
  EXPECT_EQ(geometry(kFileList), list.translated(60, 0).adjusted(0, 0, 60, 90));
  EXPECT_EQ(geometry(kStamp), stamp.translated(120, 90));
  // The hint moves by half the preview's growth of 60 x 90, that is 30 x 45, so it stays centred
  // in the frame.
  EXPECT_EQ(geometry(kPreviewHint), hint.translated(30, 45));

  // The bar between them moves the share: 30 pixels to the left widen the list by 30.
  QWidget* bar = window.Layout().Handle();
  const QPoint at = bar->rect().center();
  const auto mouse = [&](QEvent::Type type, int moved, Qt::MouseButtons buttons) {
    const QPoint point = at + QPoint(moved, 0);
    QMouseEvent event(type, point, bar->mapToGlobal(point), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
  };
  // Press at the bar's centre, move 30 pixels left and release there; the release carries no
  // buttons, as a real one would.
  mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton);
  mouse(QEvent::MouseMove, -30, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, -30, Qt::NoButton);
  // The list's share of the 120 added pixels goes from 60 to 90: it now starts 30 rather than 60
  // to the right of its place and is 90 wider, while the preview keeps 30.
  EXPECT_EQ(geometry(kFileList), list.translated(30, 0).adjusted(0, 0, 90, 90));
  EXPECT_EQ(geometry(kPreviewFrame), frame.adjusted(0, 0, 30, 90));
  EXPECT_EQ(geometry(kStamp), stamp.translated(120, 90));
  EXPECT_DOUBLE_EQ(window.Layout().ColumnShare(), 90.0 / 120);

  // Shrinking to 100 x 60 below the start size leaves every control where it began: the layout
  // never places them for a client smaller than the start.
  resizeClient(start - QSize(100, 60));
  EXPECT_EQ(geometry(kPreviewFrame), frame);
  EXPECT_EQ(geometry(kTrackBar), track);
  EXPECT_EQ(geometry(kFileList), list);
  resizeClient(start);
  EXPECT_EQ(geometry(kTimeRight), timeArrow);
  EXPECT_EQ(geometry(kStamp), stamp);
}

TEST_F(WindowTest, AddAppendsAndSelectsTheFirstNewFileAndDropsAddOnlyNewVideos) {
  MainWindow& window = Start();
  const QString a = QString::fromStdString((dir / "a.mp4").string());
  const QString b = QString::fromStdString((dir / "b.MOV").string());
  const QString c = QString::fromStdString((dir / "c.mov").string());
  // Only the three videos are created here; gone.mp4 below is never created.
  for (const QString& path : {a, b, c}) Touch(path.toStdString());
  Touch(dir / "notes.txt");

  shell.filesToAdd = {a, b};
  Click(kAdd);
  EXPECT_EQ(Entries(window), QStringList({a, b}));
  // The first of the new entries is selected: row 0 here, and row 2 after the next Add.
  EXPECT_EQ(window.Files().CurrentRow(), 0);
  EXPECT_EQ(FieldText(window.State().settings.lastAddedFile), a.toStdString());
  // The list is no part of a project: nothing to save.
  EXPECT_FALSE(window.State().projectModified);
  // The dialog opens where the last Add began; the same file may be listed twice this way.
  shell.filesToAdd = {a};
  Click(kAdd);
  // The shell records the file the Add dialog was opened on.
  EXPECT_EQ(shell.lastAddedSeen.last(), a);
  EXPECT_EQ(window.Files().CurrentRow(), 2);

  // Of the four dropped paths only c is added: a is already listed, notes.txt is not a video and
  // gone.mp4 does not exist. The count goes from 3 to 4.
  Drop(Control(kFileList), {a, c, QString::fromStdString((dir / "notes.txt").string()),
                            QString::fromStdString((dir / "gone.mp4").string())});
  ASSERT_TRUE(WaitUntil([&] { return window.Files().Count() == 4; }));
  EXPECT_EQ(Entries(window).last(), c);
  EXPECT_EQ(window.Files().CurrentRow(), 3);
  QStringList log = LogLines(window);
  // The preview says why it cannot show the selected entries (they are no videos).
  log.removeIf([](const QString& line) { return line.contains("is not MPEG4 format video file"); });
  ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
  EXPECT_TRUE(log[0].contains("already in the list") && log[0].contains(a));
  EXPECT_TRUE(log[1].contains("not an MP4 or MOV") && log[1].contains("notes.txt"));
  EXPECT_TRUE(log[2].contains("gone.mp4"));

  // Remove keeps the index, or takes the one before when the last went.
  window.Files().Select(1);
  Click(kRemove);
  EXPECT_EQ(Entries(window), QStringList({a, a, c}));
  EXPECT_EQ(window.Files().CurrentRow(), 1);
  window.Files().Select(2);
  Click(kRemove);
  EXPECT_EQ(window.Files().CurrentRow(), 1);

  ASSERT_TRUE(WaitUntil([&] { return !window.Preview().Busy(); }));
  // Closes any message box already open so that the answers below meet only the two Clear prompts.
  CloseVisibleBoxes();
  // The first Clear is declined and keeps both entries; the second is confirmed and empties the
  // list.
  auto answers = DialogAnswers::Boxes({QMessageBox::No, QMessageBox::Yes});
  Click(kClear);
  EXPECT_EQ(window.Files().Count(), 2);
  Click(kClear);
  EXPECT_EQ(window.Files().Count(), 0);
  EXPECT_EQ(answers->Texts(), QStringList({"Clear all files?", "Clear all files?"}));
}

TEST_F(WindowTest, TheUtcNoticeSaysWhatTheStampsShowOncePerRunAndLeadsToTheTimeZone) {
  MainWindow& window = Start({}, /*utcNotice=*/true);
  QString explained;
  {
    // A cancelled Add shows it too; its button opens the Preferences at the time zone.
    DialogAnswers answers(
        {[&](QDialog* notice) {
           ASSERT_EQ(notice->windowTitle(), "About UTC");
           for (QLabel* label : notice->findChildren<QLabel*>()) explained += label->text();
           FindControl<QAbstractButton>(notice, UtcNotice::kPreferencesButton)->click();
         },
         [](QDialog* preferences) {
           EXPECT_EQ(preferences->windowTitle(), "Quarvix Preferences");
           QWidget* focus = preferences->focusWidget();
           EXPECT_TRUE(focus &&
                       focus->property("controlId").toInt() == PreferencesDialog::kZoneMode);
           preferences->reject();
         }});
    // No files to add are given, so the Add is a cancelled one; the answers object is destroyed at
    // the end of the block.
    Click(kAdd);
    EXPECT_TRUE(answers.AllAnswered());
  }
  // The stored configuration has no zone: the stamps show UTC, and no hour to type is given.
  EXPECT_TRUE(explained.contains("Coordinated Universal Time (UTC)")) << explained.toStdString();
  EXPECT_TRUE(explained.contains("Choose a time zone")) << explained.toStdString();
  EXPECT_FALSE(explained.contains("-6"));
  EXPECT_FALSE(window.State().projectModified);

  // Once per program run: the next Add lists its file without it.
  shell.filesToAdd = {QString::fromStdString(Clip("gui-short").string())};
  Click(kAdd);
  // Gives a notice the chance to appear before the check below finds none.
  QApplication::processEvents();
  EXPECT_EQ(window.Files().Count(), 1);
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(widget->isVisible() && widget->windowTitle() == "About UTC");
}

TEST_F(WindowTest, BrowseSetsTheFolderKeepsItOnCancelAndRefusesOneTooLongToSave) {
  MainWindow& window = Start();
  // Cleared so the check after Browse shows that Browse itself marked the project.
  window.State().projectModified = false;
  shell.folder = QString::fromStdString(out.string());
  Click(kBrowse);
  EXPECT_EQ(Control<QLineEdit>(kOutputFolder)->text(), QString::fromStdString(out.string()));
  // A second Browse with the same folder keeps it in the state as well as in the box.
  Click(kBrowse);
  EXPECT_EQ(window.State().outputFolder, out.string());
  // A project keeps its output folder.
  EXPECT_TRUE(window.State().projectModified);

  // One slash plus kMaxFolderUnits characters gives a path of kMaxFolderUnits + 1 units.
  shell.folder = "/" + QString(FileList::kMaxFolderUnits, 'f');
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  Click(kBrowse);
  // The refused folder leaves the previous one in place.
  EXPECT_EQ(window.State().outputFolder, out.string());
  ASSERT_EQ(answers->Texts().size(), 1);
  EXPECT_TRUE(answers->Texts()[0].contains("too long"));
}

TEST_F(WindowTest, HeldArrowsSpeedUpAndStopAtTheFrameLimit) {
  MainWindow& window = Start();
  QWidget* right = Control(kDateRight);
  // The press moves the stamp once at once: 64 becomes 65.
  QTest::mousePress(right, Qt::LeftButton);
  EXPECT_EQ(window.State().settings.dateStamp.posX, 65u);
  EXPECT_EQ(window.Repeat().ActiveButton(), kDateRight);
  // Ten periods of holding: 1, 1, 1, 3, 3, 3, 6, 6, 6, 10.
  for (int i = 0; i < 10; ++i) window.Repeat().Tick();
  QTest::mouseRelease(right, Qt::LeftButton);
  // The ten ticks add 1+1+1+3+3+3+6+6+6+10 = 40, and with the first step that is 41: 64 + 41 =
  // 105.
  EXPECT_EQ(window.State().settings.dateStamp.posX, 64u + 41u);
  EXPECT_EQ(Control<QLineEdit>(kDateX)->text(), "105");
  // Releasing resets the step to 1 and leaves no button active.
  EXPECT_EQ(window.Repeat().StepX(), 1);
  EXPECT_EQ(window.Repeat().ActiveButton(), 0);

  // Up stops at 0; down at the default frame's height less 20.
  window.State().settings.timeStamp.posY = 1058;
  // Reloads the controls from the settings changed directly above.
  window.ResetMainWindow();
  QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  // From 1058, the first two clicks reach 1060, the frame height 1080 less 20, and the third is
  // held there.
  EXPECT_EQ(window.State().settings.timeStamp.posY, 1060u);
  window.State().settings.dateStamp.posY = 1;
  window.ResetMainWindow();
  QTest::mouseClick(Control(kDateUp), Qt::LeftButton);
  QTest::mouseClick(Control(kDateUp), Qt::LeftButton);
  // From 1 the first click reaches 0 and the second stays at 0 instead of wrapping the unsigned
  // value.
  EXPECT_EQ(window.State().settings.dateStamp.posY, 0u);
}

TEST_F(WindowTest, FontAnchorsTheStampInACornerAndTheArrowsThenMoveItsMargins) {
  MainWindow& window = Start();
  AppSettings& settings = window.State().settings;
  window.State().projectModified = false;
  DialogAnswers answers({[](QDialog* dialog) {
    auto* anchor = FindControl<QComboBox>(dialog, FontDialog::kAnchor);
    anchor->setCurrentIndex(static_cast<int>(StampAnchor::kBottomRight));
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is emitted by hand.
    Q_EMIT anchor->activated(anchor->currentIndex());
    dialog->accept();
  }});
  QTest::mouseClick(Control(kTimeFont), Qt::LeftButton);
  ASSERT_TRUE(answers.AllAnswered());
  EXPECT_TRUE(window.State().projectModified);
  AnchorPlacement time = AnchorOf(settings, 1);
  EXPECT_EQ(time.anchor, StampAnchor::kBottomRight);
  EXPECT_EQ(AnchorOf(settings, 0).anchor, StampAnchor::kAbsolute);

  // One pixel of the 1920 x 1080 frame is 10 hundredths of a percent of its shorter side: to
  // the right takes margin from the right edge, up adds margin at the bottom.
  const uint32_t timeX = settings.timeStamp.posX;
  QTest::mouseClick(Control(kTimeRight), Qt::LeftButton);
  QTest::mouseClick(Control(kTimeUp), Qt::LeftButton);
  time = AnchorOf(settings, 1);
  // The bottom-right margins start at the default of 300: right gives 290 and up gives 310, shown
  // below as "2.9 %" and "3.1 %".
  EXPECT_EQ(time.marginX, kDefaultMargin - 10);
  EXPECT_EQ(time.marginY, kDefaultMargin + 10);
  EXPECT_EQ(settings.timeStamp.posX, timeX);
  // The absolute date stamp still moves by pixels.
  const uint32_t dateX = settings.dateStamp.posX;
  QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
  EXPECT_EQ(settings.dateStamp.posX, dateX + 1);

  // The anchored stamp's x and y boxes show its margins and take them; nothing typed there
  // changes a value that does nothing.
  auto* xEdit = Control<QLineEdit>(kTimeX);
  auto* timeY = Control<QLineEdit>(kTimeY);
  EXPECT_EQ(xEdit->text(), "2.9 %");
  EXPECT_EQ(timeY->text(), "3.1 %");
  EXPECT_EQ(Control<QLabel>(kTimeXLabel)->text(), "R");
  EXPECT_EQ(Control<QLabel>(kTimeYLabel)->text(), "B");
  EXPECT_TRUE(xEdit->toolTip().contains("bottom right corner"));
  const struct {
    const char* typed;
    const char* shown;
    int32_t margin;
    bool refused;
  } kTyped[] = {{"4.5", "4.5 %", 450, false}, {"7,25 %", "7.25 %", 725, false},
                {"80", "50 %", 5000, false},  {"0", "0 %", 0, false},
                {"-3", "0 %", 0, true},       {"left", "0 %", 0, true}};
  for (const auto& typed : kTyped) {
    SCOPED_TRACE(typed.typed);
    // For accepted input the list is empty, so AllAnswered holds at once; a refusal expects one
    // box, answered with Ok.
    auto answers = DialogAnswers::Boxes(typed.refused ? std::vector{QMessageBox::Ok}
                                                      : std::vector<QMessageBox::StandardButton>{});
    timeY->setText(typed.typed);
    // setText does not emit editingFinished, so it is emitted as if the user had left the box.
    Q_EMIT timeY->editingFinished();
    QApplication::processEvents();
    EXPECT_EQ(timeY->text(), typed.shown);
    EXPECT_EQ(AnchorOf(settings, 1).marginY, typed.margin);
    // posY stays at 960 for every input: margins typed here never write the pixel position.
    EXPECT_EQ(settings.timeStamp.posY, 960u);
    if (typed.refused) {
      EXPECT_TRUE(WaitUntil([&] { return answers->AllAnswered(); }, 5000));
      EXPECT_TRUE(answers->Texts().value(0).startsWith("Enter a margin in percent"));
    }
  }
}

TEST_F(WindowTest, ChoosingCustomTakesTheLanguageGroupsFormatAndRecomputesItsFlags) {
  MainWindow& window = Start();
  SessionState& state = window.State();
  state.settings.language = 2;
  state.formats.date[2][0] = "%Y-%m-%d";
  state.formats.date[0][0] = "%d.%m.";
  state.formats.time[0] = "Shift A";
  // Stale flags, as a project saved with another custom text would bring.
  state.settings.dateStamp.customHasTime = 1;
  state.settings.timeStamp.customHasTime = 1;
  window.ResetMainWindow();
  // The custom format dialog opens on the group's format: cancelled for the date, given a new
  // format for the time.
  QStringList shown;
  // The two answers match the loop's order: the date's dialog first, then the time's.
  DialogAnswers answers(
      {[&](QDialog* dialog) {
         shown << FindControl<QLineEdit>(dialog, CustomFormatDialog::kFormatEdit)->text();
         dialog->reject();
       },
       [&](QDialog* dialog) {
         auto* edit = FindControl<QLineEdit>(dialog, CustomFormatDialog::kFormatEdit);
         shown << edit->text();
         edit->setText("%H:%M shift");
         dialog->accept();
       }});
  for (int id : {kDateFormat, kTimeFormat}) {
    auto* list = Control<QComboBox>(id);
    // Index 0 is the custom entry, which stores formatIndex 0; activated is emitted by hand
    // because setCurrentIndex does not emit it.
    list->setCurrentIndex(0);
    Q_EMIT list->activated(0);
  }
  ASSERT_TRUE(answers.AllAnswered());
  EXPECT_EQ(shown, QStringList({"%Y-%m-%d", "Shift A"}));
  EXPECT_TRUE(state.projectModified);
  // Even though the date dialog was cancelled, the stamp takes the group's text, and its flags are
  // recomputed from it: "%Y-%m-%d" holds only date fields, so the stale time flag drops to 0.
  EXPECT_EQ(state.settings.dateStamp.formatIndex, 0);
  EXPECT_EQ(FieldText(state.settings.dateStamp.customFormat), "%Y-%m-%d");
  EXPECT_EQ(state.settings.dateStamp.customHasDate, 1);
  EXPECT_EQ(state.settings.dateStamp.customHasTime, 0);
  EXPECT_EQ(state.formats.date[0][0], "%d.%m.");
  // The accepted format goes into the table and its flags follow it.
  EXPECT_EQ(FieldText(state.settings.timeStamp.customFormat), "%H:%M shift");
  EXPECT_EQ(state.formats.time[0], "%H:%M shift");
  // "%H:%M shift" holds only time fields, so the flags turn the other way.
  EXPECT_EQ(state.settings.timeStamp.customHasDate, 0);
  EXPECT_EQ(state.settings.timeStamp.customHasTime, 1);
}

TEST_F(WindowTest, PreferencesOkMarksTheProjectAndRefillsTheDateFormatsForTheLanguage) {
  MainWindow& window = Start();
  // The last of the eight date formats, which the new language does not have.
  window.State().settings.dateStamp.formatIndex = 7;
  window.ResetMainWindow();
  window.State().projectModified = false;
  DialogAnswers answers({[](QDialog* dialog) {
    auto* language = FindControl<QComboBox>(dialog, 1039);
    language->setCurrentIndex(1);
    Q_EMIT language->activated(1);
    dialog->accept();
  }});
  window.Menu().Action(command::kPreferences)->trigger();
  ASSERT_TRUE(answers.AllAnswered());
  EXPECT_EQ(window.State().settings.language, 1);
  EXPECT_TRUE(window.State().projectModified);
  // Chinese has three date formats, so the seventh became the first.
  EXPECT_EQ(Control<QComboBox>(kDateFormat)->count(), 3);
  // The stored index and the list's selection change together.
  EXPECT_EQ(window.State().settings.dateStamp.formatIndex, 1);
  EXPECT_EQ(Control<QComboBox>(kDateFormat)->currentIndex(), 1);
}

TEST_F(WindowTest, HelpCommandsAskForTheirTopics) {
  MainWindow& window = Start();
  window.Menu().Action(command::kContent)->trigger();
  window.Menu().Action(command::kQuickStart)->trigger();
  EXPECT_EQ(shell.helpShown, (std::vector<int>{0x20066, 0x200A4}));
}

TEST_F(WindowTest, EscapeStartsTheCloseSequenceAndEnterDoesNothing) {
  MainWindow& window = Start();
  // Return on the Stamp button must neither start a run nor raise a box, and the window stays
  // open.
  QTest::keyClick(Control(kStamp), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(CloseVisibleBoxes().isEmpty());
  EXPECT_TRUE(window.isVisible());
  {
    // With a change to save, Escape asks first.
    QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
    // Cancel keeps the window open; the answers object is destroyed at the end of the block.
    auto answers = DialogAnswers::Boxes({QMessageBox::Cancel});
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(answers->Texts(), QStringList({"Save changes before exiting?"}));
    EXPECT_TRUE(window.isVisible());
    // A step left undoes the move before the second Escape.
    QTest::mouseClick(Control(kDateLeft), Qt::LeftButton);
  }
  // Back as it was: nothing to ask.
  window.activateWindow();
  // The window must be active again after the box so that the key press reaches it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_Escape);
  // With nothing to save, Escape closes the window without any box.
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(CloseVisibleBoxes().isEmpty());
}

TEST_F(WindowTest, TheAboutBoxNamesTheLibrariesInUse) {
  Start();
  QStringList lines;
  DialogAnswers answers({[&lines](QDialog* dialog) {
    for (int id = 1051; id <= 1054; ++id) lines.append(FindControl<QLineEdit>(dialog, id)->text());
    dialog->accept();
  }});
  // The fixture's window is reached through its member; Start's return value is not needed here.
  window_->Menu().Action(command::kAbout)->trigger();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith("Quarvix "));
  // The Qt entry must carry the version of the Qt library actually running, as qVersion() reports
  // it.
  EXPECT_TRUE(lines[1].contains("FFmpeg ") && lines[1].contains("Qt " + QString(qVersion())) &&
              lines[1].contains("Pango 1."))
      << lines[1].toStdString();
}

}  // namespace
}  // namespace quarvix::test
