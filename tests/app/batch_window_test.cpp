// The batch run in the window: Stamp to the end with progress, summary and Auto shutdown, a
// failing file, Stop, closing during a run, and reports that never wait for the window.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QtTest/QTest>
#include <fstream>
#include <thread>

#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/log_book.h"
#include "app/main_menu.h"
#include "app/window_batch_callbacks.h"
#include "app/window_fixture.h"
#include "app/zelo_log.h"

namespace quarvix::test {
namespace {

using namespace control;
namespace fs = std::filesystem;

QStringList LogLines(CZeloDlg& window) {
  QStringList lines;
  for (int i = 0; i < window.LogWindow().List()->count(); ++i)
    lines.append(window.LogWindow().List()->item(i)->text());
  return lines;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class BatchWindowTest : public WindowTest {
 protected:
  // Lists the files, sets the output folder and presses Stamp.
  void StampFiles(const std::vector<fs::path>& files) {
    QStringList paths;
    for (const fs::path& file : files) paths.append(QString::fromStdString(file.string()));
    shell.filesToAdd = paths;
    Click(kAdd);
    shell.folder = QString::fromStdString(out.string());
    Click(kBrowse);
    Click(kStamp);
  }

  // Waits for the summary box, closes it and gives its text.
  QString Summary() {
    QStringList texts;
    EXPECT_TRUE(WaitUntil([&] { return !(texts = CloseVisibleBoxes()).isEmpty(); }, 120000));
    return texts.value(0);
  }
};

TEST_F(BatchWindowTest, StampsToTheEndWithProgressSummaryAndAutoShutdown) {
  CZeloDlg& window = Start();
  const fs::path clip = Clip("gui-short");
  Control<QAbstractButton>(kAutoShutdown)->setChecked(true);
  StampFiles({clip});

  // Settings cannot change while the run reads them.
  EXPECT_EQ(window.BatchState(), kRunRunning);
  EXPECT_FALSE(window.IsIdle());
  EXPECT_TRUE(Control(kStop)->isEnabled());
  for (int id : {kStamp, kAdd, kRemove, kClear, kBrowse, kDateEnable, kDateFormat, kTimeX,
                 kTimeRight, kTrackBar, kForward1})
    EXPECT_FALSE(Control(id)->isEnabled()) << id;
  for (int command :
       {command::kNew, command::kOpen, command::kSave, command::kSaveAs, command::kPreferences})
    EXPECT_FALSE(window.Menu().Action(command)->isEnabled()) << command;
  EXPECT_FALSE(Control(kFileList)->acceptDrops());
  EXPECT_TRUE(Control(kViewLog)->isEnabled());

  EXPECT_EQ(Summary(), "All files stamped successfully!");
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
  std::ifstream logFile(Local() / "Zelo.log");
  const std::string text((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(text.find("\tInput file:  " + clip.string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tOutput file: "), std::string::npos) << text;
  EXPECT_TRUE(LogLines(window).contains("\tInput file:  " + QString::fromStdString(clip.string())));
}

TEST_F(BatchWindowTest, AFailingFileIsCountedAndTheWindowStaysUsable) {
  CZeloDlg& window = Start();
  const fs::path bad = dir / "broken.mp4";
  std::ofstream(bad) << "not a video at all";
  StampFiles({Clip("gui-short"), bad});
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  EXPECT_EQ(powerOff.requests, 0);
  EXPECT_TRUE(LogLines(window).filter("broken.mp4").size() >= 1);
  EXPECT_TRUE(window.IsIdle());

  // And it runs again: the same list, asked to stamp again, new outputs beside the first.
  const auto answers = DialogAnswers::Boxes({QMessageBox::No});
  Click(kStamp);
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  EXPECT_TRUE(answers->AllAnswered());
  EXPECT_EQ(FolderNames(out).size(), 2u);
}

TEST_F(BatchWindowTest, StampRefusesAnEmptyListOrAMissingFolder) {
  CZeloDlg& window = Start();
  Click(kStamp);
  EXPECT_EQ(Summary(), "No file to stamp.");
  shell.filesToAdd = {QString::fromStdString(Clip("gui-short").string())};
  Click(kAdd);
  Click(kStamp);
  EXPECT_EQ(Summary(), "Please select a valid output folder.");
  window.State().outputFolder = (dir / "deleted").string();
  Click(kStamp);
  EXPECT_EQ(Summary(), "Output folder does not exist.");
  EXPECT_TRUE(window.IsIdle());
}

TEST_F(BatchWindowTest, ProblemsAreListedInOneBoxAndStampedFilesAreAskedAboutOnce) {
  CZeloDlg& window = Start();
  const fs::path clip = dir / "clip.mp4";
  fs::copy_file(Clip("gui-short"), clip);
  fs::create_directories(out);
  const fs::path inside = out / "inside.mp4";
  fs::copy_file(clip, inside);

  // The file whose output would be itself is named before any work; Cancel starts nothing.
  auto answers = DialogAnswers::Boxes({QMessageBox::Cancel});
  StampFiles({clip, inside});
  ASSERT_TRUE(answers->AllAnswered());
  ASSERT_EQ(answers->Texts().size(), 1);
  EXPECT_EQ(answers->Texts()[0],
            "1 of 2 files cannot be stamped.\n\nInput file cannot be the same as output file. "
            "Please select a different Output Folder.\n    " +
                QString::fromStdString(inside.string()));
  EXPECT_TRUE(window.IsIdle());
  EXPECT_EQ(FolderNames(out), std::vector<std::string>{"inside.mp4"});

  // Stamping the others: the run shows no second box, only its summary.
  answers = DialogAnswers::Boxes({QMessageBox::Ok});
  Click(kStamp);
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"clip.mp4", "inside.mp4"}));

  // Once more: the question comes after the list, once. Skipping makes nothing new.
  answers = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::Yes});
  Click(kStamp);
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  ASSERT_EQ(answers->Texts().size(), 2);
  EXPECT_EQ(answers->Texts()[1],
            "1 of 2 files is already stamped in this folder with these settings.");
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"clip.mp4", "inside.mp4"}));
  EXPECT_TRUE(LogLines(window).contains("clip.mp4: already stamped as clip.mp4; skipped."));

  // Stamp again: a new output beside the first.
  answers = DialogAnswers::Boxes({QMessageBox::Ok, QMessageBox::No});
  Click(kStamp);
  EXPECT_EQ(Summary(), "1 out of 2 files stamped successfully, view log for detail.");
  EXPECT_EQ(FolderNames(out), (std::vector<std::string>{"clip-1.mp4", "clip.mp4", "inside.mp4"}));
}

TEST_F(BatchWindowTest, StopEndsTheRunAfterTheCurrentFileAndLeavesNothingHalfWritten) {
  CZeloDlg& window = Start();
  const fs::path first = Clip("gui-long", 300);
  const fs::path second = dir / "second.mp4";
  fs::copy_file(first, second);
  StampFiles({first, second});
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));
  Click(kStop);
  EXPECT_FALSE(Control(kStop)->isEnabled());
  EXPECT_EQ(Summary(), "File stamp interrupted!");
  EXPECT_TRUE(LogLines(window).contains("Stamping interrupted."));
  // At most the first file was finished; no temporary output is left.
  const std::vector<std::string> names = FolderNames(out);
  EXPECT_LE(names.size(), 1u);
  for (const std::string& name : names) EXPECT_EQ(name, first.stem().string() + ".mp4");
  EXPECT_TRUE(Control(kStamp)->isEnabled());
}

TEST_F(BatchWindowTest, ClosingDuringARunStopsItAndRemovesTheUnfinishedOutput) {
  CZeloDlg& window = Start();
  StampFiles({Clip("gui-long", 300)});
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));
  ASSERT_TRUE(Close({QMessageBox::No}));
  EXPECT_EQ(window.BatchState(), kRunIdle);
  EXPECT_TRUE(FolderNames(out).empty());
  std::ifstream logFile(Local() / "Zelo.log");
  const std::string text((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(text.find("engine: removed the unfinished output"), std::string::npos) << text;
  EXPECT_NE(text.find("Stamping interrupted."), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(Local() / "Zelo.cfg"));
}

TEST(WindowBatchCallbacksTest, ReportsFromOtherThreadsNeverWaitForTheWindow) {
  QObject window;
  LogBook log;
  std::vector<float> progress;
  int notifications = 0;
  std::vector<int> selected;
  WindowBatchCallbacks callbacks(&window, log,
                                 {.selectEntry = [&](int i) { selected.push_back(i); },
                                  .logArrived = [&] { ++notifications; },
                                  .progress = [&](float p) { progress.push_back(p); },
                                  .message = {},
                                  .runStateChanged = {}});
  // The window's thread is not looking: every report returns at once.
  std::thread worker([&] {
    callbacks.SelectEntry(2);
    for (int i = 0; i < 1000; ++i) {
      callbacks.AppendLog("line " + std::to_string(i) + "\n");
      callbacks.Progress(static_cast<float>(i) / 10);
    }
  });
  worker.join();
  EXPECT_TRUE(selected.empty());
  QApplication::processEvents();
  EXPECT_EQ(selected, std::vector<int>{2});
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(progress, std::vector<float>{99.9f});
  const std::vector<std::string> lines = log.TakeUnread();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), "line 999");
}

}  // namespace
}  // namespace quarvix::test
