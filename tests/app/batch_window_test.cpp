// The batch run in the window: Stamp to the end with progress, summary and Auto shutdown, a
// failing file, Stop, closing during a run, and reports that never wait for the window.
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/log_book.h"
#include "app/log_dialog.h"
#include "app/main_menu.h"
#include "app/run_meter.h"
#include "app/run_summary.h"
#include "app/window_batch_callbacks.h"
#include "app/window_fixture.h"
#include "support/media_inspector.h"

namespace quarvix::test {
namespace {

using namespace control;
namespace fs = std::filesystem;

// Reads the rows of the log window's list in order, so tests can check what the window shows apart
// from what the log file holds.
QStringList LogLines(MainWindow& window) {
  QStringList lines;
  for (int i = 0; i < window.LogWindow().List()->count(); ++i)
    lines.append(window.LogWindow().List()->item(i)->text());
  return lines;
}

// Sorted so comparisons with expected vectors do not depend on the order the directory iterator
// yields; directory_iterator throws if the folder does not exist.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Adds helpers that drive a whole run through the window: listing files, choosing the folder,
// pressing Stamp and collecting the result.
class BatchWindowTest : public WindowTest {
 protected:
  // Lists the files, sets the output folder and presses Stamp.
  void StampFiles(const std::vector<fs::path>& files) {
    QStringList paths;
    for (const fs::path& file : files) paths.append(QString::fromStdString(file.string()));
    // Add reads the paths from shell.filesToAdd and Browse reads the folder from shell.folder, so
    // both must be set before their click.
    shell.filesToAdd = paths;
    Click(kAdd);
    shell.folder = QString::fromStdString(out.string());
    Click(kBrowse);
    // The run counts each file's frames once the list has found them.
    EXPECT_TRUE(WaitUntil([this] { return window_->Files().DetailsSettled(); }));
    PressStamp();
  }

  // Waits for the end of a run's summary (or a message box refusing to start), closes it and
  // gives its headline; `rows` gets the summary's list of files that were not stamped.
  QString Summary(QStringList* rows = nullptr) {
    // Polled by WaitUntil for up to 120000 ms; whichever shows first, the summary or a message
    // box, is closed and supplies the text.
    QString text;
    EXPECT_TRUE(WaitUntil(
        [&] {
          if (RunSummary* summary = window_->Summary(); summary && summary->isVisible()) {
            text = summary->Headline();
            if (rows) *rows = summary->Rows();
            summary->close();
            return true;
          }
          // A refused start shows a box instead of a summary; its first text is the result, and an
          // empty list keeps the wait going.
          const QStringList boxes = CloseVisibleBoxes();
          text = boxes.value(0);
          return !boxes.isEmpty();
        },
        120000));
    // Never a second window on top of it.
    QApplication::processEvents();
    EXPECT_TRUE(CloseVisibleBoxes().isEmpty());
    return text;
  }
};

TEST_F(BatchWindowTest, StampsToTheEndWithProgressSummaryAndAutoShutdown) {
  MainWindow& window = Start();
  const fs::path clip = Clip("gui-short");
  // Checked before the run starts, so the run's end asks for a power-off.
  Control<QAbstractButton>(kAutoShutdown)->setChecked(true);
  StampFiles({clip});

  // Settings cannot change while the run reads them.
  EXPECT_EQ(window.BatchState(), kRunRunning);
  EXPECT_FALSE(window.IsIdle());
  EXPECT_TRUE(Control(kStop)->isEnabled());
  // Each id is streamed into the failure message, so the control still enabled is named.
  for (int id : {kStamp, kAdd, kRemove, kClear, kBrowse, kDateEnable, kDateFormat, kTimeX,
                 kTimeRight, kTrackBar, kForward1})
    EXPECT_FALSE(Control(id)->isEnabled()) << id;
  for (int command :
       {command::kNew, command::kOpen, command::kSave, command::kSaveAs, command::kPreferences})
    EXPECT_FALSE(window.Menu().Action(command)->isEnabled()) << command;
  EXPECT_FALSE(Control(kFileList)->acceptDrops());
  EXPECT_TRUE(Control(kViewLog)->isEnabled());

  // Summary waits for the run to end, so every check below sees the finished window.
  EXPECT_EQ(Summary(), "All files stamped successfully!");
  ASSERT_EQ(notifier.notes.size(), 1);
  EXPECT_EQ(notifier.notes[0],
            "Quarvix: stamping finished\nAll files stamped successfully! 1 of 1 stamped.");
  // The percentage shown in the title during a run is gone once it ends.
  EXPECT_EQ(window.windowTitle(), "*Quarvix");
  EXPECT_EQ(window.RunStatus(), "Last run: 1 of 1 stamped.");
  // The bar's full value is 1000, which the percent field shows as 100.0%.
  EXPECT_EQ(Control<QProgressBar>(kProgress)->value(), 1000);
  EXPECT_EQ(Control<QLineEdit>(kPercent)->text(), "100.0%");
  EXPECT_TRUE(window.IsIdle());
  EXPECT_TRUE(Control(kStamp)->isEnabled());
  EXPECT_FALSE(Control(kStop)->isEnabled());
  EXPECT_TRUE(Control(kAdd)->isEnabled());
  EXPECT_EQ(window.Files().CurrentRow(), 0);
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{clip.stem().string() + ".mp4"});

  // Auto shutdown wrote the log first, then asked for the power-off.
  EXPECT_EQ(powerOff.requests, 1);
  // The log file lines keep a level prefix ("info: "), while the window's line below has none.
  std::ifstream logFile(Local() / "Zelo.log");
  const std::string text((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(text.find("info: \tInput file:  " + clip.string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tOutput file: "), std::string::npos) << text;
  EXPECT_TRUE(LogLines(window).contains("\tInput file:  " + QString::fromStdString(clip.string())));
}

TEST_F(BatchWindowTest, AFailingFileIsCountedAndTheWindowStaysUsable) {
  MainWindow& window = Start();
  // Plain text under an .mp4 name: the list accepts it but the run cannot stamp it.
  const fs::path bad = dir / "broken.mp4";
  std::ofstream(bad) << "not a video at all";
  StampFiles({Clip("gui-short"), bad});
  QStringList rows;
  EXPECT_EQ(Summary(&rows), "1 out of 2 files stamped successfully, view log for detail.");
  // The file that failed is listed with its reason, in plain words.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].startsWith("broken.mp4 | failed | ")) << rows[0].toStdString();
  // Over 40 characters and no "0x": the reason is a sentence, not a status code.
  EXPECT_GT(rows[0].size(), 40) << rows[0].toStdString();
  EXPECT_FALSE(rows[0].contains("0x")) << rows[0].toStdString();
  EXPECT_EQ(notifier.notes.size(), 1);
  EXPECT_TRUE(notifier.notes.value(0).endsWith("1 of 2 stamped, 1 failed."));
  // Auto shutdown was never checked here, so a failed run asks nothing.
  EXPECT_EQ(powerOff.requests, 0);
  EXPECT_TRUE(LogLines(window).filter("broken.mp4").size() >= 1);
  EXPECT_TRUE(window.IsIdle());

  // And it runs again: the same list, asked to stamp again, new outputs beside the first.
  const auto answers = DialogAnswers::Boxes({QMessageBox::No});
  // The list and folder remain from the first run; No answers the already-stamped question, which
  // makes a second output instead of skipping.
  PressStamp();
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  // Confirms the box came and used the answer given.
  EXPECT_TRUE(answers->AllAnswered());
  EXPECT_EQ(FolderNames(out).size(), 2u);
}

TEST_F(BatchWindowTest, StampRefusesAnEmptyListOrAMissingFolder) {
  MainWindow& window = Start();
  PressStamp();
  EXPECT_EQ(Summary(), "No file to stamp.");
  shell.filesToAdd = {QString::fromStdString(Clip("gui-short").string())};
  Click(kAdd);
  PressStamp();
  EXPECT_EQ(Summary(), "Please select a valid output folder.");
  // Set straight in the state, past the Browse picker, so the path can name a folder that does not
  // exist.
  window.State().outputFolder = (dir / "deleted").string();
  PressStamp();
  EXPECT_EQ(Summary(), "Output folder does not exist.");
  EXPECT_TRUE(window.IsIdle());
}

// The checks before a run ask the hardware probes; a driver that takes seconds to answer must
// not freeze the window meanwhile.
TEST_F(BatchWindowTest, AProbeThatHangsDoesNotHoldUpTheWindow) {
  std::atomic<int> asked{0};
  // Each call takes 3 s; the count is atomic because the probes run off the window's thread.
  probes.answer = [&asked](const BackEnd&) {
    ++asked;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return DeviceFinding{};
  };
  MainWindow& window = Start();
  // Nvidia acceleration with hardware decode and encode makes the checks before the run ask the
  // probes.
  window.State().settings.accelMode = kAccelNvidia;
  window.State().settings.hwDecode = 1;
  window.State().settings.hwEncode = 1;
  const fs::path clip = Clip("gui-short");
  shell.filesToAdd = {QString::fromStdString(clip.string())};
  Click(kAdd);
  shell.folder = QString::fromStdString(out.string());
  Click(kBrowse);

  int ticks = 0;
  // A 50 ms timer ticks only while the window's event loop runs; about 60 ticks fit in the 3 s
  // hang, so 20 leaves slack.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(50);
  QElapsedTimer clock;
  clock.start();
  Click(kStamp);
  // The click returns within a second though a probe takes three.
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_TRUE(window.PreparingBatch());
  ASSERT_TRUE(WaitUntil([&] { return !window.PreparingBatch(); }, 60000));
  // Preparation cannot end before the probe's 3 s sleep returns.
  EXPECT_GE(clock.elapsed(), 3000);
  // The window's own events went on while the probe hung.
  EXPECT_GE(ticks, 20);
  EXPECT_GE(asked.load(), 1);
  EXPECT_EQ(Summary(), "All files stamped successfully!");
  EXPECT_TRUE(LogLines(window).filter("hardware:").size() >= 1);
}

TEST_F(BatchWindowTest, ProblemsAreListedInOneBoxAndStampedFilesAreAskedAboutOnce) {
  MainWindow& window = Start();
  // The copy inside the output folder would be written onto itself.
  const fs::path clip = dir / "clip.mp4";
  fs::copy_file(Clip("gui-short"), clip);
  fs::create_directories(out);
  const fs::path inside = out / "inside.mp4";
  fs::copy_file(clip, inside);

  // The file whose output would be itself is named before any work; Cancel starts nothing.
  auto answers = DialogAnswers::Boxes({QMessageBox::Cancel});
  // StampFiles presses Stamp, which shows the problem box, answered Cancel.
  StampFiles({clip, inside});
  ASSERT_TRUE(answers->AllAnswered());
  // One box only, however many problems there are.
  ASSERT_EQ(answers->Texts().size(), 1);
  EXPECT_EQ(answers->Texts()[0],
            "1 of 2 files cannot be stamped.\n\nInput file cannot be the same as output file. "
            "Please select a different Output Folder.\n    " +
                QString::fromStdString(inside.string()));
  EXPECT_TRUE(window.IsIdle());
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{"inside.mp4"});

  // Stamping the others: the run shows no second box, only its summary.
  answers = DialogAnswers::Boxes({QMessageBox::Ok});
  // Ok acknowledges the problem box; the other file is stamped, and the skipped one counts against
  // the total.
  PressStamp();
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"clip.mp4", "inside.mp4"}));

  // Once more: the question comes after the list, once. Skipping makes nothing new.
  answers = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::Yes});
  // Ok for the problem box, then Yes to the already-stamped question, which skips the file.
  PressStamp();
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  ASSERT_EQ(answers->Texts().size(), 2);
  EXPECT_EQ(answers->Texts()[1],
            "1 of 2 files is already stamped in this folder with these settings.");
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"clip.mp4", "inside.mp4"}));
  EXPECT_TRUE(LogLines(window).contains("clip.mp4: already stamped as clip.mp4; skipped."));

  // Stamp again: a new output beside the first.
  answers = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::No});
  PressStamp();
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  // The new name takes a "-1" suffix; "clip-1.mp4" sorts before "clip.mp4" because '-' precedes
  // '.'.
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"clip-1.mp4", "clip.mp4", "inside.mp4"}));
}

TEST_F(BatchWindowTest, StopEndsTheRunAfterTheCurrentFileAndLeavesNothingHalfWritten) {
  MainWindow& window = Start();
  // A long clip and its copy, so the run is still busy when Stop is pressed.
  const fs::path first = Clip("gui-long", 300);
  const fs::path second = dir / "second.mp4";
  fs::copy_file(first, second);
  StampFiles({first, second});
  // Waiting for progress makes Stop land in the middle of a file.
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));
  Click(kStop);
  // Stop disables itself at once, before the run has ended.
  EXPECT_FALSE(Control(kStop)->isEnabled());
  QStringList rows;
  EXPECT_EQ(Summary(&rows), "File stamp interrupted!");
  EXPECT_TRUE(LogLines(window).contains("Stamping interrupted."));
  // Every line in plain words: no status numbers.
  EXPECT_TRUE(LogLines(window).filter("0x").isEmpty()) << LogLines(window).join('\n').toStdString();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_TRUE(rows.last().contains("| stopped | ")) << rows.last().toStdString();
  // At most the first file was finished; no temporary output is left.
  const std::vector<std::string> names = FolderNames(out);
  // Either nothing or only the first file's output may remain; a partly written output must be
  // gone.
  EXPECT_LE(names.size(), 1u);
  for (const std::string& name : names) EXPECT_EQ(name, first.stem().string() + ".mp4");
  EXPECT_TRUE(Control(kStamp)->isEnabled());
}

TEST_F(BatchWindowTest, ClosingDuringARunAsksFirstAndThenStopsItAndRemovesTheOutput) {
  MainWindow& window = Start();
  StampFiles({Clip("gui-long", 300)});
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));
  // Cancel lets the run go on.
  EXPECT_FALSE(Close({QMessageBox::Cancel}));
  EXPECT_EQ(window.BatchState(), kRunRunning);
  const int before = Control<QProgressBar>(kProgress)->value();
  // Progress moving again shows the run went on after Cancel.
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > before; }));
  // Then the run's question and the one about the changed output folder.
  ASSERT_TRUE(Close({QMessageBox::Ok, QMessageBox::No}));
  EXPECT_EQ(window.BatchState(), kRunIdle);
  EXPECT_TRUE(FolderNames(out).empty());
  std::ifstream logFile(Local() / "Zelo.log");
  const std::string text((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(text.find("engine: removed the unfinished output"), std::string::npos) << text;
  EXPECT_NE(text.find("Stamping interrupted."), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(Local() / "Zelo.cfg"));
}

TEST_F(BatchWindowTest, TheRunShowsTheFileItsShareOfTheWholeTheRateAndTheTimeLeft) {
  MainWindow& window = Start();
  const fs::path first = Clip("gui-long", 300);
  const fs::path second = dir / "second.mp4";
  fs::copy_file(first, second);
  StampFiles({first, second});
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));
  // The status names the file being stamped and its place in the list.
  EXPECT_TRUE(window.RunStatus().startsWith("File 1 of 2: " +
                                            QString::fromStdString(first.filename().string())))
      << window.RunStatus().toStdString();
  // Before the clock has moved there is no rate to tell.
  EXPECT_FALSE(window.RunStatus().contains("fps"));
  // During a run the title starts with the overall percentage.
  const QRegularExpression titled("^[0-9]+% - \\*Quarvix$");
  EXPECT_TRUE(titled.match(window.windowTitle()).hasMatch()) << window.windowTitle().toStdString();
  // Two copies of one clip split the overall progress evenly, so the first file stays under 500.
  EXPECT_LT(window.OverallProgress(), 500);

  // Moving the fixture's clock ahead 10 s gives the meter elapsed time, so a rate and time left
  // can be shown.
  clockSeconds = 10;
  ASSERT_TRUE(WaitUntil([&] { return window.RunStatus().contains(" left"); }))
      << window.RunStatus().toStdString();
  EXPECT_TRUE(window.RunStatus().contains(" fps  ·  about ")) << window.RunStatus().toStdString();
  ASSERT_TRUE(
      WaitUntil([&] { return window.RunStatus().startsWith("File 2 of 2: second.mp4"); }, 120000))
      << window.RunStatus().toStdString();
  // At least 500 once the second file has started.
  EXPECT_GE(window.OverallProgress(), 500);
  EXPECT_EQ(Summary(), "All files stamped successfully!");
  EXPECT_EQ(window.windowTitle(), "*Quarvix");
  EXPECT_EQ(window.RunStatus(), "Last run: 2 of 2 stamped.");
}

TEST_F(BatchWindowTest, ANewConfigurationStampsAPortraitClipAtItsOwnSizeAndBitRate) {
  newConfiguration = true;
  MainWindow& window = Start();
  // A portrait clip of 360 by 640 at 30 fps with audio at 3000 kbps.
  ClipOptions phone;
  phone.width = 360;
  phone.height = 640;
  phone.fpsNum = 30;
  phone.frames = 30;
  phone.audio = true;
  phone.bitrateKbps = 3000;
  // An empty path means the clip could not be made, so the test stops there.
  const fs::path clip = SharedClip("gui-portrait-360x640.mp4", phone);
  ASSERT_FALSE(clip.empty());
  StampFiles({clip});
  EXPECT_EQ(Summary(), "All files stamped successfully!");
  MediaInfo info;
  std::string error;
  // The output is read back to check it kept the clip's size.
  ASSERT_TRUE(InspectMedia(out / "gui-portrait-360x640.mp4", info, false, error)) << error;
  EXPECT_EQ(info.width, 360);
  EXPECT_EQ(info.height, 640);
  EXPECT_FALSE(LogLines(window).filter("after the source's").isEmpty())
      << LogLines(window).join('\n').toStdString();
}

TEST_F(BatchWindowTest, CloseAsksOnlyWhatHasToBeAskedAndCancelLetsTheRunGoOn) {
  const fs::path clip = Clip("gui-long", 300);
  const QString runQuestion = "Files are being stamped. Stop the run and exit Quarvix?";
  const QString saveQuestion = "Save changes before exiting?";
  using B = QMessageBox::StandardButton;
  // Per case: whether a run is going, whether a setting changed, the answers given in order, the
  // questions expected in order, and whether the window closes.
  const struct {
    const char* name;
    bool running;
    bool changed;
    std::vector<B> answers;
    QStringList asked;
    bool closes;
  } kCases[] = {
      {"idle, nothing changed", false, false, {}, {}, true},
      {"idle, a change, cancelled", false, true, {B::Cancel}, {saveQuestion}, false},
      {"idle, a change, not saved", false, true, {B::No}, {saveQuestion}, true},
      {"running, cancelled", true, false, {B::Cancel}, {runQuestion}, false},
      {"running with a change, save cancelled",
       true,
       true,
       {B::Ok, B::Cancel},
       {runQuestion, saveQuestion},
       false},
      {"running, stopped", true, false, {B::Ok}, {runQuestion}, true},
  };
  // Each case opens a fresh window and, at its end, releases it and empties the output folder.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MainWindow& window = Start();
    if (c.running) {
      shell.filesToAdd = {QString::fromStdString(clip.string())};
      Click(kAdd);
      shell.folder = QString::fromStdString(out.string());
      Click(kBrowse);
      // Marked saved after Add and Browse, so only the click below counts as a change.
      window.MarkSaved();
    }
    // A click on the date's right-anchor control changes a setting.
    if (c.changed) QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
    if (c.running) {
      PressStamp();
      ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));
    }
    // The boxes take these answers in order; Texts records what each asked.
    auto answers = DialogAnswers::Boxes(c.answers);
    const bool closed = window.close();
    EXPECT_EQ(answers->Texts(), c.asked);
    EXPECT_EQ(closed, c.closes);
    // A run still going after a refused close is stopped, so the next case starts from an idle
    // window.
    if (c.running && !c.closes) {
      EXPECT_EQ(window.BatchState(), kRunRunning);
      Click(kStop);
      EXPECT_EQ(Summary(), "File stamp interrupted!");
    }
    if (c.running && c.closes) {
      EXPECT_TRUE(FolderNames(out).empty());
    }
    // The answers go before the app, then the folder is emptied so the next case's FolderNames
    // check starts from nothing.
    answers.reset();
    app.reset();
    for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
  }
}

TEST(RunMeterTest, TheRateAndTheTimeLeftComeFromTheFramesStillToDo) {
  double now = 0;
  // The meter reads the time through this lambda, so the test moves the clock by setting now.
  RunMeter meter([&now] { return now; });
  // The file whose frames are not known counts as an average one: 200.
  meter.Start({100, 0, 300});
  EXPECT_EQ(meter.FileCount(), 3);
  EXPECT_EQ(meter.Overall(), 0);
  meter.FileStarted(0);
  now = 1;
  meter.FileProgress(50);
  // Too soon to tell.
  EXPECT_FALSE(meter.FramesPerSecond());
  now = 2;
  meter.FileProgress(100);
  // FileProgress takes the file's share in percent: 100% of 100 frames in 2 s is 50 fps, and the
  // 500 frames left take 500 / 50 = 10 s.
  EXPECT_DOUBLE_EQ(*meter.FramesPerSecond(), 50);
  EXPECT_DOUBLE_EQ(*meter.SecondsLeft(), 10);
  EXPECT_DOUBLE_EQ(meter.Overall(), 100.0 / 600);

  // A file that fails at once is done for the time left, but it made no frames.
  meter.FileEnded(0);
  meter.FileStarted(1);
  now = 4;
  meter.FileEnded(1);
  // At 4 s the rate counts only real frames, 100 / 4 = 25, while the failed file's 200 count as
  // done, leaving 300 / 25 = 12 s.
  EXPECT_DOUBLE_EQ(*meter.FramesPerSecond(), 25);
  EXPECT_DOUBLE_EQ(*meter.SecondsLeft(), 12);
  EXPECT_EQ(meter.CurrentFile(), 1);

  // The rate is told over the last ten seconds.
  meter.FileStarted(2);
  now = 14;
  meter.FileProgress(50);
  // 50% of the 300-frame file is 150 frames made between 4 s and 14 s, so 150 / 10 = 15 fps; done
  // is 100 + 200 + 150 = 450 of 600, which is 0.75, and the 150 left take 10 s.
  EXPECT_DOUBLE_EQ(*meter.FramesPerSecond(), 15);
  EXPECT_DOUBLE_EQ(*meter.SecondsLeft(), 10);
  EXPECT_DOUBLE_EQ(meter.Overall(), 0.75);
  // Nothing new for a while: the rate falls and the time left grows.
  now = 24;
  EXPECT_LT(*meter.FramesPerSecond(), 15);
  EXPECT_GT(*meter.SecondsLeft(), 10);

  const std::pair<double, const char*> kTexts[] = {{0, "about 5 s left"},
                                                   {42, "about 45 s left"},
                                                   {61, "about 2 min left"},
                                                   {3600, "about 1 h left"},
                                                   {4801, "about 1 h 21 min left"}};
  // Times round up: 0 s still shows 5 s, 42 s shows 45 s, 61 s shows 2 min, and 4801 s, just over
  // 80 min, shows 1 h 21 min.
  for (const auto& [seconds, text] : kTexts) EXPECT_EQ(RunMeter::TimeLeftText(seconds), text);
}

TEST(WindowBatchCallbacksTest, ReportsFromOtherThreadsNeverWaitForTheWindow) {
  QObject window;
  LogBook log;
  std::vector<float> progress;
  int notifications = 0;
  std::vector<int> selected;
  // Reports go to the window object's thread; the worker below calls them with no event loop
  // running.
  WindowBatchCallbacks callbacks(&window, log,
                                 {.selectEntry = [&](int i) { selected.push_back(i); },
                                  .logArrived = [&] { ++notifications; },
                                  .progress = [&](float p) { progress.push_back(p); },
                                  .message = {},
                                  .runStateChanged = {},
                                  .fileFinished = {}});
  // The window's thread is not looking: every report returns at once.
  std::thread worker([&] {
    callbacks.SelectEntry(2);
    for (int i = 0; i < 1000; ++i) {
      callbacks.AppendLog(LogEntry{LogLevel::kInfo, "engine", "line " + std::to_string(i) + "\n"});
      callbacks.Progress(static_cast<float>(i) / 10);
    }
  });
  worker.join();
  // Nothing reaches the window until its events are processed.
  EXPECT_TRUE(selected.empty());
  QApplication::processEvents();
  EXPECT_EQ(selected, std::vector<int>{2});
  // A thousand appends give one notification.
  EXPECT_EQ(notifications, 1);
  // Only the last progress survives: 999 / 10 = 99.9.
  EXPECT_EQ(progress, std::vector<float>{99.9f});
  const std::vector<LogEntry> lines = log.TakeUnread();
  ASSERT_EQ(lines.size(), 1000u);
  // The trailing newline of each appended line is dropped.
  EXPECT_EQ(lines.front().line, "line 0");
  EXPECT_EQ(lines.back().line, "line 999");
}

// Zelo.log keeps each line's level, written as quarvix-cli writes its --log file; the log
// window shows the lines as they are.
TEST(WindowBatchCallbacksTest, TheLogFileKeepsEachLinesLevel) {
  QObject window;
  LogBook log;
  WindowBatchCallbacks callbacks(&window, log,
                                 {.selectEntry = {},
                                  .logArrived = [] {},
                                  .progress = {},
                                  .message = {},
                                  .runStateChanged = {},
                                  .fileFinished = {}});
  callbacks.AppendLog(LogEntry{LogLevel::kInfo, "engine", "\tInput file:  a.mp4\n"});
  callbacks.AppendLog(LogEntry{LogLevel::kWarning, "media", "media: 2 damaged audio packets"});
  // The debug entry is neither shown nor written; the three others are.
  callbacks.AppendLog(LogEntry{LogLevel::kDebug, "media", "media: frames read; 10"});
  callbacks.AppendLog(LogEntry{LogLevel::kError, "mp4", "<b.mp4> is not MPEG4 format video file"});
  const std::vector<LogEntry> shown = log.TakeUnread();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].line, "\tInput file:  a.mp4");
  EXPECT_EQ(shown[1].module, "media");
  EXPECT_EQ(shown[2].level, LogLevel::kError);
  TempDir dir;
  ASSERT_TRUE(log.Write(dir / "Zelo.log"));
  std::ifstream file(dir / "Zelo.log");
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  // Each line is written as level, colon and the line text; the module is not written, so "media:
  // " here is part of the line itself.
  EXPECT_EQ(text,
            "info: \tInput file:  a.mp4\n"
            "warning: media: 2 damaged audio packets\n"
            "error: <b.mp4> is not MPEG4 format video file\n");
}

}  // namespace
}  // namespace quarvix::test
