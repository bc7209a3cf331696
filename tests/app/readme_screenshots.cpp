// Pictures of the window for the README, taken from the real window as a new user meets it:
// run by scripts/readme-screenshots, which makes the clips. Without its folders it does nothing.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QtTest/QTest>

#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/preview_area.h"
#include "app/run_summary.h"
#include "app/window_fixture.h"
#include "dialogs/utc_notice.h"

namespace quarvix::test {
namespace {

using namespace control;

TEST_F(WindowTest, ReadmeScreenshots) {
  const QString clips = qEnvironmentVariable("QUARVIX_SCREENSHOT_CLIPS");
  const QString pictures = qEnvironmentVariable("QUARVIX_SCREENSHOT_OUT");
  if (clips.isEmpty() || pictures.isEmpty()) GTEST_SKIP() << "no folders given";
  const auto save = [&](QWidget* widget, const char* name) {
    ASSERT_TRUE(widget->grab().save(pictures + "/" + name)) << name;
  };

  newConfiguration = true;
  MainWindow& window = Start({}, /*utcNotice=*/true);
  window.resize(1400, 840);
  QStringList files;
  for (const QFileInfo& clip : QDir(clips).entryInfoList(QDir::Files, QDir::Name))
    files << clip.absoluteFilePath();
  shell.filesToAdd = files;
  DialogAnswers notice({[&](QDialog* dialog) {
    save(dialog, "about-utc.png");
    dialog->accept();
  }});
  Click(kAdd);
  ASSERT_TRUE(notice.AllAnswered());
  shell.folder = QString::fromStdString(out.string());
  Click(kBrowse);
  ASSERT_TRUE(WaitUntil([&] { return window.Files().DetailsSettled(); }));
  // The phone's portrait clip in the preview.
  for (int row = 0; row < window.Files().Count(); ++row)
    if (window.Files().NameAt(row) == "IMG_4471.MOV") window.Files().Select(row);
  ASSERT_TRUE(
      WaitUntil([&] { return !window.Preview().Busy() && !window.Preview().Picture().isNull(); }));
  QTest::qWait(300);
  save(&window, "window.png");

  // The run, with the rate and the time left on the real clock.
  QElapsedTimer clock;
  clock.start();
  Click(kStamp);
  ASSERT_TRUE(WaitUntil(
      [&] {
        clockSeconds = static_cast<double>(clock.elapsed()) / 1000;
        return window.RunStatus().startsWith("File 4 of") && window.RunStatus().contains("left");
      },
      600000));
  save(&window, "window-run.png");
  ASSERT_TRUE(WaitUntil(
      [&] {
        clockSeconds = static_cast<double>(clock.elapsed()) / 1000;
        return window.Summary() && window.Summary()->isVisible();
      },
      600000));
  QTest::qWait(300);
  save(window.Summary(), "run-summary.png");
  save(&window, "window-after-run.png");
}

}  // namespace
}  // namespace quarvix::test
