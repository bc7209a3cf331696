// The main window's keys: stepping the preview by key frames (ending on the first or the last
// when fewer are left), Home and End, the x box keeping its cursor keys, Ctrl+Enter stamping and
// Esc asking before it stops a run.
#include "app/navigation_keys.h"

#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSlider>
#include <QtTest/QTest>

#include "app/control_ids.h"
#include "app/preview_area.h"
#include "app/run_summary.h"
#include "app/window_fixture.h"

namespace quarvix::test {
namespace {

using namespace control;

class NavigationKeysTest : public WindowTest {
 protected:
  MainWindow& StartActive(const QStringList& arguments = {}) {
    MainWindow& window = Start(arguments);
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    return window;
  }

  bool WaitForFrame(MainWindow& window) {
    return WaitUntil(
        [&] { return !window.Preview().Busy() && !window.Preview().Picture().isNull(); });
  }

  int Press(MainWindow& window, QWidget* focus, Qt::Key key) {
    QTest::keyClick(focus, key);
    EXPECT_TRUE(WaitForFrame(window));
    return window.Preview().CurrentFrame();
  }
};

TEST_F(NavigationKeysTest, KeysStepByKeyFramesAndStopAtTheEnds) {
  // 60 frames with a key frame every 12: 0, 12, 24, 36, 48.
  const auto clip = SharedClip("keys-gop12.mp4", {.frames = 60, .gop = 12, .bFrames = 2});
  MainWindow& window = StartActive({QString::fromStdString(clip.string())});
  ASSERT_TRUE(WaitForFrame(window));
  QWidget* list = Control(kFileList);
  list->setFocus();

  const struct {
    Qt::Key key;
    int frame;
  } kSteps[] = {{Qt::Key_Right, 12}, {Qt::Key_PageDown, 48}, {Qt::Key_Right, 48},
                {Qt::Key_Left, 36},  {Qt::Key_PageUp, 0},    {Qt::Key_Left, 0},
                {Qt::Key_End, 48},   {Qt::Key_Home, 0},      {Qt::Key_PageDown, 48}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    EXPECT_EQ(Press(window, list, step.key), step.frame);
  }
  EXPECT_EQ(Control<QSlider>(kTrackBar)->value(), 48);

  // In the x box the cursor keys move the text cursor, not the preview.
  auto* x = Control<QLineEdit>(kDateX);
  x->setFocus();
  x->setCursorPosition(0);
  QTest::keyClick(x, Qt::Key_Right);
  QTest::keyClick(x, Qt::Key_Home);
  QApplication::processEvents();
  EXPECT_EQ(window.Preview().CurrentFrame(), 48);
  EXPECT_FALSE(window.Preview().Busy());
}

TEST_F(NavigationKeysTest, CtrlEnterStampsAndEscAsksBeforeItStopsTheRun) {
  MainWindow& window = StartActive();
  // Enter alone does nothing; with Ctrl it is Stamp, which finds no file.
  QTest::keyClick(&window, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(CloseVisibleBoxes().isEmpty());
  QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
  QStringList boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = CloseVisibleBoxes()).isEmpty(); }, 5000));
  EXPECT_EQ(boxes.join('|').toStdString(), "No file to stamp.");

  shell.filesToAdd = {QString::fromStdString(Clip("gui-long", 300).string())};
  Click(kAdd);
  shell.folder = QString::fromStdString(out.string());
  Click(kBrowse);
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_Enter, Qt::ControlModifier);
  // The run starts once the batch is prepared, off the window's thread.
  ASSERT_TRUE(WaitUntil([&] { return window.BatchState() == kRunRunning; }));
  ASSERT_TRUE(WaitUntil([&] { return Control<QProgressBar>(kProgress)->value() > 0; }));

  {
    // No: the run goes on.
    auto answers = DialogAnswers::Boxes({QMessageBox::No});
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(answers->Texts().join('|').toStdString(), NavigationKeys::kStopQuestion);
    EXPECT_EQ(window.BatchState(), kRunRunning);
    EXPECT_TRUE(window.isVisible());
  }
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto answers = DialogAnswers::Boxes({QMessageBox::Yes});
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_TRUE(answers->AllAnswered());
  EXPECT_NE(window.BatchState(), kRunRunning);
  QString headline;
  ASSERT_TRUE(WaitUntil(
      [&] {
        RunSummary* summary = window.Summary();
        if (summary == nullptr || !summary->isVisible()) return false;
        headline = summary->Headline();
        summary->close();
        return true;
      },
      120000));
  EXPECT_EQ(headline.toStdString(), "File stamp interrupted!");
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace quarvix::test
