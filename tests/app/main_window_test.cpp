// The main window as the user meets it: its controls and menu, the resize rules, the files
// group with Add, drops, Remove, Clear and Browse, the stamp groups' enabling and arrows, help.
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QtTest/QTest>
#include <fstream>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/file_list.h"
#include "app/main_menu.h"
#include "app/preview_area.h"
#include "app/window_fixture.h"
#include "app/zelo_log.h"
#include "dialogs/auto_repeat.h"
#include "dialogs/custom_format_dlg.h"
#include "dialogs/font_attributes_dlg.h"
#include "dialogs/zelo_about_utc.h"
#include "settings/extension_block.h"

namespace quarvix::test {
namespace {

using namespace control;

QStringList Entries(QWidget* list) {
  QStringList entries;
  auto* box = static_cast<QListWidget*>(list);
  for (int i = 0; i < box->count(); ++i) entries.append(box->item(i)->text());
  return entries;
}

QStringList LogLines(CZeloDlg& window) {
  return Entries(window.LogWindow().List());
}

void Touch(const std::filesystem::path& path) {
  std::ofstream(path) << "x";
}

void Drop(QWidget* list, const QStringList& paths) {
  // Item views take drops on their viewport.
  QWidget* target = static_cast<QAbstractScrollArea*>(list)->viewport();
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  ASSERT_TRUE(drop.isAccepted());
}

TEST_F(WindowTest, OpensWithEveryControlAtItsPlaceAndTheRulesOfAnIdleWindow) {
  CZeloDlg& window = Start();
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
    ASSERT_NE(Control(place.id), nullptr) << place.id;
    EXPECT_EQ(Control(place.id)->geometry(), units.ToPixels(place.rect)) << place.id;
  }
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
  EXPECT_EQ(window.centralWidget()->size(), units.ToPixels(CZeloDlg::kClientUnits));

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
  for (int id : {kDateFormat, kDateX, kDateY, kDateUp, kDateDown, kDateLeft, kDateRight, kDateFont,
                 kDateDuration})
    EXPECT_FALSE(Control(id)->isEnabled()) << id;
  EXPECT_TRUE(Control(kDateEnable)->isEnabled());
  EXPECT_TRUE(Control(kTimeFormat)->isEnabled());
  EXPECT_EQ(window.State().settings.dateStamp.enabled, 0);
  EXPECT_TRUE(window.State().projectModified);
}

TEST_F(WindowTest, GrowingMovesTheRowsAndTheColumnAndShrinkingBelowTheStartMovesNothing) {
  CZeloDlg& window = Start();
  QWidget* client = window.centralWidget();
  const QSize start = client->size();
  const auto geometry = [this](int id) { return Control(id)->geometry(); };
  const QRect frame = geometry(kPreviewFrame), track = geometry(kTrackBar),
              timeArrow = geometry(kTimeRight), list = geometry(kFileList),
              stamp = geometry(kStamp), hint = geometry(kPreviewHint);
  const auto resizeClient = [&](QSize size) {
    window.resize(window.size() + size - client->size());
    ASSERT_TRUE(WaitUntil([&] { return client->size() == size; }));
  };

  resizeClient(start + QSize(120, 90));
  EXPECT_EQ(geometry(kPreviewFrame), frame.adjusted(0, 0, 120, 90));
  EXPECT_EQ(geometry(kTrackBar), track.translated(0, 90));
  EXPECT_EQ(geometry(kTimeRight), timeArrow.translated(0, 90));
  EXPECT_EQ(geometry(kFileList), list.translated(120, 0));
  EXPECT_EQ(geometry(kStamp), stamp.translated(120, 0));
  EXPECT_EQ(geometry(kPreviewHint), hint.translated(60, 45));

  resizeClient(start - QSize(100, 60));
  EXPECT_EQ(geometry(kPreviewFrame), frame);
  EXPECT_EQ(geometry(kTrackBar), track);
  EXPECT_EQ(geometry(kFileList), list);
  resizeClient(start);
  EXPECT_EQ(geometry(kTimeRight), timeArrow);
  EXPECT_EQ(geometry(kStamp), stamp);
}

TEST_F(WindowTest, AddAppendsAndSelectsTheFirstNewFileAndDropsAddOnlyNewVideos) {
  CZeloDlg& window = Start();
  const QString a = QString::fromStdString((dir / "a.mp4").string());
  const QString b = QString::fromStdString((dir / "b.MOV").string());
  const QString c = QString::fromStdString((dir / "c.mov").string());
  for (const QString& path : {a, b, c}) Touch(path.toStdString());
  Touch(dir / "notes.txt");

  shell.filesToAdd = {a, b};
  Click(kAdd);
  EXPECT_EQ(Entries(Control(kFileList)), QStringList({a, b}));
  EXPECT_EQ(window.Files().CurrentRow(), 0);
  EXPECT_EQ(FieldText(window.State().settings.lastAddedFile), a.toStdString());
  EXPECT_TRUE(window.State().projectModified);
  // The dialog opens where the last Add began; the same file may be listed twice this way.
  shell.filesToAdd = {a};
  Click(kAdd);
  EXPECT_EQ(shell.lastAddedSeen.last(), a);
  EXPECT_EQ(window.Files().CurrentRow(), 2);

  Drop(Control(kFileList), {a, c, QString::fromStdString((dir / "notes.txt").string()),
                            QString::fromStdString((dir / "gone.mp4").string())});
  ASSERT_TRUE(WaitUntil([&] { return window.Files().Count() == 4; }));
  EXPECT_EQ(Entries(Control(kFileList)).last(), c);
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
  EXPECT_EQ(Entries(Control(kFileList)), QStringList({a, a, c}));
  EXPECT_EQ(window.Files().CurrentRow(), 1);
  window.Files().Select(2);
  Click(kRemove);
  EXPECT_EQ(window.Files().CurrentRow(), 1);

  ASSERT_TRUE(WaitUntil([&] { return !window.Preview().Busy(); }));
  CloseVisibleBoxes();
  auto answers = DialogAnswers::Boxes({QMessageBox::No, QMessageBox::Yes});
  Click(kClear);
  EXPECT_EQ(window.Files().Count(), 2);
  Click(kClear);
  EXPECT_EQ(window.Files().Count(), 0);
  EXPECT_EQ(answers->Texts(), QStringList({"Clear all files?", "Clear all files?"}));
}

TEST_F(WindowTest, TheUtcNoticeFollowsEveryAddUntilSwitchedOff) {
  CZeloDlg& window = Start({}, /*utcNotice=*/true);
  window.State().projectModified = false;
  int notices = 0;
  const auto okWith = [&notices](bool doNotShow) {
    return [&notices, doNotShow](QDialog* dialog) {
      ++notices;
      ASSERT_EQ(dialog->windowTitle(), "About UTC");
      FindControl<QCheckBox>(dialog, CZeloaboutUTC::kDoNotShowAgain)->setChecked(doNotShow);
      dialog->accept();
    };
  };
  {
    // A cancelled Add shows it too; OK marks the project.
    DialogAnswers answers({okWith(false)});
    Click(kAdd);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(window.State().projectModified);
  }
  {
    DialogAnswers answers({okWith(true)});
    Click(kAdd);
    EXPECT_EQ(notices, 2);
  }
  EXPECT_EQ(window.State().settings.utcNoticeOff, 1);
  DialogAnswers answers({okWith(false)});
  Click(kAdd);
  QApplication::processEvents();
  EXPECT_EQ(notices, 2);
}

TEST_F(WindowTest, BrowseSetsTheFolderKeepsItOnCancelAndRefusesOneTooLongToSave) {
  CZeloDlg& window = Start();
  window.State().projectModified = false;
  shell.folder = QString::fromStdString(out.string());
  Click(kBrowse);
  EXPECT_EQ(Control<QLineEdit>(kOutputFolder)->text(), QString::fromStdString(out.string()));
  Click(kBrowse);
  EXPECT_EQ(window.State().outputFolder, out.string());
  EXPECT_FALSE(window.State().projectModified);

  shell.folder = "/" + QString(FileList::kMaxFolderUnits, 'f');
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  Click(kBrowse);
  EXPECT_EQ(window.State().outputFolder, out.string());
  ASSERT_EQ(answers->Texts().size(), 1);
  EXPECT_TRUE(answers->Texts()[0].contains("too long"));
}

TEST_F(WindowTest, HeldArrowsSpeedUpAndStopAtTheFrameLimit) {
  CZeloDlg& window = Start();
  QWidget* right = Control(kDateRight);
  QTest::mousePress(right, Qt::LeftButton);
  EXPECT_EQ(window.State().settings.dateStamp.posX, 65u);
  EXPECT_EQ(window.Repeat().ActiveButton(), kDateRight);
  // Ten periods of holding: 1, 1, 1, 3, 3, 3, 6, 6, 6, 10.
  for (int i = 0; i < 10; ++i) window.Repeat().Tick();
  QTest::mouseRelease(right, Qt::LeftButton);
  EXPECT_EQ(window.State().settings.dateStamp.posX, 64u + 41u);
  EXPECT_EQ(Control<QLineEdit>(kDateX)->text(), "105");
  EXPECT_EQ(window.Repeat().StepX(), 1);
  EXPECT_EQ(window.Repeat().ActiveButton(), 0);

  // Up stops at 0; down at the default frame's height less 20.
  window.State().settings.timeStamp.posY = 1058;
  window.ResetMainWindow();
  QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  EXPECT_EQ(window.State().settings.timeStamp.posY, 1060u);
  window.State().settings.dateStamp.posY = 1;
  window.ResetMainWindow();
  QTest::mouseClick(Control(kDateUp), Qt::LeftButton);
  QTest::mouseClick(Control(kDateUp), Qt::LeftButton);
  EXPECT_EQ(window.State().settings.dateStamp.posY, 0u);
}

TEST_F(WindowTest, FontAnchorsTheStampInACornerAndTheArrowsThenMoveItsMargins) {
  CZeloDlg& window = Start();
  AppSettings& settings = window.State().settings;
  window.State().projectModified = false;
  DialogAnswers answers({[](QDialog* dialog) {
    auto* anchor = FindControl<QComboBox>(dialog, CZeloBrightness::kAnchor);
    anchor->setCurrentIndex(static_cast<int>(StampAnchor::kBottomRight));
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
  EXPECT_EQ(time.marginX, kDefaultMargin - 10);
  EXPECT_EQ(time.marginY, kDefaultMargin + 10);
  EXPECT_EQ(settings.timeStamp.posX, timeX);
  // The absolute date stamp still moves by pixels.
  const uint32_t dateX = settings.dateStamp.posX;
  QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
  EXPECT_EQ(settings.dateStamp.posX, dateX + 1);
}

TEST_F(WindowTest, ChoosingCustomTakesTheLanguageGroupsFormatAndRecomputesItsFlags) {
  CZeloDlg& window = Start();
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
  DialogAnswers answers({[&](QDialog* dialog) {
                           shown << FindControl<QLineEdit>(dialog, CZeloFormat::kFormatEdit)->text();
                           dialog->reject();
                         },
                         [&](QDialog* dialog) {
                           auto* edit = FindControl<QLineEdit>(dialog, CZeloFormat::kFormatEdit);
                           shown << edit->text();
                           edit->setText("%H:%M shift");
                           dialog->accept();
                         }});
  for (int id : {kDateFormat, kTimeFormat}) {
    auto* list = Control<QComboBox>(id);
    list->setCurrentIndex(0);
    Q_EMIT list->activated(0);
  }
  ASSERT_TRUE(answers.AllAnswered());
  EXPECT_EQ(shown, QStringList({"%Y-%m-%d", "Shift A"}));
  EXPECT_TRUE(state.projectModified);
  EXPECT_EQ(state.settings.dateStamp.formatIndex, 0);
  EXPECT_EQ(FieldText(state.settings.dateStamp.customFormat), "%Y-%m-%d");
  EXPECT_EQ(state.settings.dateStamp.customHasDate, 1);
  EXPECT_EQ(state.settings.dateStamp.customHasTime, 0);
  EXPECT_EQ(state.formats.date[0][0], "%d.%m.");
  // The accepted format goes into the table and its flags follow it.
  EXPECT_EQ(FieldText(state.settings.timeStamp.customFormat), "%H:%M shift");
  EXPECT_EQ(state.formats.time[0], "%H:%M shift");
  EXPECT_EQ(state.settings.timeStamp.customHasDate, 0);
  EXPECT_EQ(state.settings.timeStamp.customHasTime, 1);
}

TEST_F(WindowTest, PreferencesOkMarksTheProjectAndRefillsTheDateFormatsForTheLanguage) {
  CZeloDlg& window = Start();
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
  EXPECT_EQ(window.State().settings.dateStamp.formatIndex, 1);
  EXPECT_EQ(Control<QComboBox>(kDateFormat)->currentIndex(), 1);
}

TEST_F(WindowTest, HelpCommandsAskForTheirTopics) {
  CZeloDlg& window = Start();
  window.Menu().Action(command::kContent)->trigger();
  window.Menu().Action(command::kQuickStart)->trigger();
  EXPECT_EQ(shell.helpShown, (std::vector<int>{0x20066, 0x200A4}));
}

TEST_F(WindowTest, EscapeStartsTheCloseSequenceAndEnterDoesNothing) {
  CZeloDlg& window = Start();
  window.State().projectModified = false;
  QTest::keyClick(Control(kStamp), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(CloseVisibleBoxes().isEmpty());
  EXPECT_TRUE(window.isVisible());
  {
    auto answers = DialogAnswers::Boxes({QMessageBox::Cancel});
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(answers->Texts(), QStringList({"Exit Zelo?"}));
    EXPECT_TRUE(window.isVisible());
  }
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowTest, TheAboutBoxNamesTheLibrariesInUse) {
  Start();
  QStringList lines;
  DialogAnswers answers({[&lines](QDialog* dialog) {
    for (int id = 1051; id <= 1054; ++id) lines.append(FindControl<QLineEdit>(dialog, id)->text());
    dialog->accept();
  }});
  window_->Menu().Action(command::kAbout)->trigger();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith("Quarvix "));
  EXPECT_TRUE(lines[1].contains("FFmpeg ") && lines[1].contains("Qt " + QString(qVersion())) &&
              lines[1].contains("Pango 1."))
      << lines[1].toStdString();
}

}  // namespace
}  // namespace quarvix::test
