// The preview in the window: loading the selected file, key-frame navigation with the buttons
// and the track bar, the zoom modes, the stamp limits of the file shown, files it cannot show,
// the empty area during a run, and the picture being the command line's to the pixel.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSlider>
#include <QtTest/QTest>
#include <fstream>

#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/log_dialog.h"
#include "app/preview_area.h"
#include "app/window_fixture.h"
#include "cli/cli_runner.h"
#include "dialogs/auto_repeat.h"
#include "settings/extension_block.h"
#include "settings/settings_file.h"

namespace quarvix::test {
namespace {

using namespace control;

class PreviewWindowTest : public WindowTest {
 protected:
  // Starts the window on `clip` and waits for its first frame.
  MainWindow& StartOn(const std::filesystem::path& clip) {
    MainWindow& window = Start({QString::fromStdString(clip.string())});
    EXPECT_TRUE(WaitForFrame(window)) << LogText(window);
    return window;
  }

  // Pixels of the window's picture that differ from `quarvix-cli preview` of the same frame with
  // the window's settings (saved as a project); -1 when the sizes differ.
  int PixelsUnlikeTheCommandLines(MainWindow& window, const std::filesystem::path& clip, int frame,
                                  const std::string& name) {
    const QImage shown = window.Preview().Picture();
    const auto project = dir / (name + ".zelo");
    std::string error;
    EXPECT_TRUE(SaveSettingsFile(project, window.State().Contents(), &error)) << error;
    const auto png = dir / (name + ".png");
    const CliResult cli = RunCli({"preview", clip.string(), "--frame", std::to_string(frame),
                                  "--project", project.string(), "-o", png.string()},
                                 dir.path());
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    const QImage written =
        QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    if (written.size() != shown.size()) return -1;
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        differing += (shown.pixel(x, y) & 0xFFFFFF) != (written.pixel(x, y) & 0xFFFFFF);
    return differing;
  }

  static bool WaitForFrame(MainWindow& window) {
    return WaitUntil(
        [&] { return !window.Preview().Busy() && !window.Preview().Picture().isNull(); });
  }

  // Performs a navigation control and waits for its frame.
  int Go(MainWindow& window, int controlId) {
    if (controlId == kRefresh)
      Click(kRefresh);
    else
      QTest::mouseClick(Control(controlId), Qt::LeftButton);
    EXPECT_TRUE(WaitForFrame(window));
    return window.Preview().CurrentFrame();
  }

  static std::string LogText(MainWindow& window) {
    std::string text;
    auto* list = window.LogWindow().List();
    for (int i = 0; i < list->count(); ++i) text += list->item(i)->text().toStdString() + "\n";
    return text;
  }

  // The frame number the generated clip wrote into the picture (the red channel carries the
  // black and white blocks as well as luma does).
  static int FrameShown(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<uint8_t> luma(size_t(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
      for (int x = 0; x < rgb.width(); ++x)
        luma[size_t(y) * rgb.width() + x] = static_cast<uint8_t>(qRed(rgb.pixel(x, y)));
    return FrameIndexFromLuma(luma.data(), rgb.width(), rgb.height());
  }
};

TEST_F(PreviewWindowTest, KeyFramesByButtonsHoldAndTrackBarWithTheInformationLine) {
  // 60 frames at 25 fps with a key frame every 12: 0, 12, 24, 36, 48.
  const auto clip = SharedClip("preview-gop12.mp4", {.frames = 60, .gop = 12, .bFrames = 2});
  MainWindow& window = StartOn(clip);
  window.State().settings.dateStamp.enabled = 0;
  window.State().settings.timeStamp.enabled = 0;
  window.ResetMainWindow();
  auto* info = Control<QLineEdit>(kFrameInfo);
  EXPECT_EQ(window.Preview().CurrentFrame(), 0);
  EXPECT_EQ(window.Preview().TotalFrames(), 60);
  EXPECT_EQ(info->text(), "Frame: 0 (0.0%) [0:00:00:00]");

  const struct {
    int control;
    int frame;
  } steps[] = {{kBack100, 0}, {kForward1, 12}, {kForward10, 48}, {kBack1, 36}, {kForward100, 48},
               {kBack10, 0},  {kForward1, 12}, {kBack100, 0},    {kRefresh, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.control);
    EXPECT_EQ(Go(window, step.control), step.frame);
    EXPECT_EQ(FrameShown(window.Preview().Picture()), step.frame);
  }
  // Held: once on the press and once per period.
  QTest::mousePress(Control(kForward1), Qt::LeftButton);
  window.Repeat().Tick();
  window.Repeat().Tick();
  QTest::mouseRelease(Control(kForward1), Qt::LeftButton);
  EXPECT_TRUE(WaitForFrame(window));
  EXPECT_EQ(window.Preview().CurrentFrame(), 36);
  EXPECT_EQ(FrameShown(window.Preview().Picture()), 36);
  EXPECT_EQ(info->text(), "Frame: 36 (60.0%) [0:00:01:11]");

  // The track bar goes to the key frame at or after where it was let go.
  auto* track = Control<QSlider>(kTrackBar);
  EXPECT_EQ(track->maximum(), 60);
  EXPECT_EQ(track->value(), 36);
  track->setSliderDown(true);
  track->setValue(40);
  track->setSliderDown(false);
  EXPECT_TRUE(WaitForFrame(window));
  EXPECT_EQ(window.Preview().CurrentFrame(), 48);
  EXPECT_EQ(track->value(), 48);
  EXPECT_EQ(FrameShown(window.Preview().Picture()), 48);
}

TEST_F(PreviewWindowTest, ATurnedVideoFitsOrScrollsAndLimitsThePositionsToItsUprightPicture) {
  // 320x240 turned by 90 degrees: the output's picture is 1440x1080, upright 1080x1440.
  const auto clip = SharedClip("preview-turned.mp4", {.frames = 12, .rotation = 90});
  MainWindow& window = StartOn(clip);
  EXPECT_EQ(window.Preview().Picture().size(), QSize(1080, 1440));
  EXPECT_EQ(window.Preview().DisplaySize(), QSize(1080, 1440));
  auto* canvas = Control(kPreviewFrame);
  auto* hBar = Control<QScrollBar>(kPreviewHScroll);
  auto* vBar = Control<QScrollBar>(kPreviewVScroll);

  // Fit to window (the default): a portrait picture in a landscape area has bands at its sides.
  ASSERT_EQ(window.State().settings.previewZoom, 2);
  QImage shot = canvas->grab().toImage();
  EXPECT_FALSE(hBar->isVisible());
  EXPECT_FALSE(vBar->isVisible());
  EXPECT_EQ(shot.pixelColor(4, shot.height() / 2), QColor(128, 128, 128));
  EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() / 2), QColor(128, 128, 128));
  EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(128, 128, 128));

  // Actual size: larger than the area both ways, so both bars, each over what is hidden.
  window.RunCommand(command::kActualSize);
  EXPECT_EQ(window.State().settings.previewZoom, 1);
  EXPECT_TRUE(hBar->isVisible());
  EXPECT_TRUE(vBar->isVisible());
  const int areaWidth = canvas->width() - 4 - vBar->width();
  const int areaHeight = canvas->height() - 4 - hBar->height();
  EXPECT_EQ(hBar->maximum(), 1080 - areaWidth);
  EXPECT_EQ(vBar->maximum(), 1440 - areaHeight);
  // Scrolled to the end, the area shows the picture's bottom-right corner at 1:1.
  hBar->setValue(hBar->maximum());
  vBar->setValue(vBar->maximum());
  shot = canvas->grab().toImage();
  const QImage& picture = window.Preview().Picture();
  EXPECT_EQ(shot.pixel(2 + areaWidth - 1, 2 + areaHeight - 1) & 0xFFFFFF,
            picture.pixel(1079, 1439) & 0xFFFFFF);
  window.RunCommand(command::kFitToWindow);
  EXPECT_FALSE(hBar->isVisible());

  // Positions stop 20 pixels inside the upright picture; typing past that gives the limit.
  auto* x = Control<QLineEdit>(kDateX);
  auto* y = Control<QLineEdit>(kDateY);
  for (auto [edit, typed, taken] :
       {std::tuple{x, "5000", "1060"}, std::tuple{y, "5000", "1420"},
        std::tuple{x, "99999999999999999999", "1060"}, std::tuple{x, "300", "300"}}) {
    edit->setFocus();
    edit->setText(QString::fromLatin1(typed));
    Q_EMIT edit->editingFinished();
    EXPECT_EQ(edit->text(), taken) << typed;
  }
  EXPECT_EQ(window.State().settings.dateStamp.posX, 300u);
  EXPECT_EQ(window.State().settings.dateStamp.posY, 1420u);
  // What is not an unsigned number is refused with the toolkit's words, the value kept.
  x->setText(QStringLiteral("-5"));
  Q_EMIT x->editingFinished();
  EXPECT_EQ(x->text(), "300");
  EXPECT_EQ(CloseVisibleBoxes(), QStringList{"Enter a positive integer."});
  window.State().settings.timeStamp.posY = 1419;
  window.ResetMainWindow();
  for (int i = 0; i < 3; ++i) QTest::mouseClick(Control(kTimeDown), Qt::LeftButton);
  EXPECT_EQ(window.State().settings.timeStamp.posY, 1420u);
}

TEST_F(PreviewWindowTest, ThePictureIsTheCommandLinePreviewsToThePixel) {
  const auto clip = SharedClip("preview-same.mp4", {.frames = 30, .gop = 10, .bFrames = 2});
  MainWindow& window = StartOn(clip);
  // Stamps away from their defaults, one of them turned, the other custom text.
  AppSettings& s = window.State().settings;
  s.dateStamp.posX = 200;
  s.dateStamp.posY = 150;
  s.timeStamp.posX = 700;
  s.timeStamp.posY = 300;
  s.timeStamp.rotation = 90;
  window.ResetMainWindow();
  window.RefreshPreview();
  ASSERT_EQ(Go(window, kForward1), 10);
  const QImage shown = window.Preview().Picture();

  EXPECT_EQ(PixelsUnlikeTheCommandLines(window, clip, 10, "same"), 0);
  // And the stamps are there: the same frame without them differs.
  s.dateStamp.enabled = 0;
  s.timeStamp.enabled = 0;
  window.ResetMainWindow();
  window.RefreshPreview();
  EXPECT_TRUE(WaitForFrame(window));
  EXPECT_NE(window.Preview().Picture(), shown);
}

TEST_F(PreviewWindowTest, AZoneAndAnAnchorShowAsTheCommandLineDrawsThemAndTheZoneIsNamed) {
  const auto clip = SharedClip("preview-same.mp4", {.frames = 30, .gop = 10, .bFrames = 2});
  MainWindow& window = StartOn(clip);
  auto* info = Control<QLineEdit>(kFrameInfo);
  EXPECT_EQ(info->text().indexOf("UTC"), -1) << info->text().toStdString();
  AppSettings& s = window.State().settings;
  ASSERT_TRUE(SetZoneChoice(s, {ZoneMode::kNamed, "America/New_York"}));
  ASSERT_TRUE(SetAnchor(s, 1, {StampAnchor::kBottomRight, 200, 400, 800}));
  window.ResetMainWindow();
  window.RefreshPreview();
  ASSERT_TRUE(WaitForFrame(window));
  // The line is cut in the middle to fit its box; the tooltip has it whole.
  EXPECT_TRUE(info->toolTip().startsWith("Frame: 0 (0.0%)")) << info->toolTip().toStdString();
  EXPECT_TRUE(info->toolTip().endsWith("America/New_York (UTC-05:00)"))
      << info->toolTip().toStdString();
  EXPECT_TRUE(info->text().endsWith("(UTC-05:00)")) << info->text().toStdString();
  EXPECT_LE(info->fontMetrics().horizontalAdvance(info->text()), info->width());
  EXPECT_EQ(PixelsUnlikeTheCommandLines(window, clip, 0, "zoned"), 0);
}

TEST_F(PreviewWindowTest, ANewConfigurationShowsAPortraitClipAsTheCommandLinesDefaultsStampIt) {
  // This computer's zone is UTC here, so the zone a new configuration takes shows the same
  // times as the command line's.
  env.Set("TZ", "UTC");
  newConfiguration = true;
  ClipOptions phone;
  phone.width = 320;
  phone.height = 180;
  phone.rotation = 90;
  phone.frames = 10;
  const auto clip = SharedClip("preview-portrait-phone.mp4", phone);
  MainWindow& window = StartOn(clip);
  EXPECT_EQ(window.Preview().Picture().size(), QSize(180, 320));
  const QImage shown = window.Preview().Picture();
  const auto png = dir / "defaults.png";
  const CliResult cli =
      RunCli({"preview", clip.string(), "--frame", "0", "-o", png.string()}, dir.path());
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  const QImage written =
      QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(written.size(), shown.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      differing += (shown.pixel(x, y) & 0xFFFFFF) != (written.pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
}

TEST_F(PreviewWindowTest, AStampMovedOffThePictureIsSaidOnceAsItGoesOut) {
  const auto clip = SharedClip("preview-same.mp4", {.frames = 30, .gop = 10, .bFrames = 2});
  MainWindow& window = StartOn(clip);
  AppSettings& s = window.State().settings;
  const auto showWith = [&](uint32_t timeX) {
    s.timeStamp.posX = timeX;
    window.ResetMainWindow();
    window.RefreshPreview();
    return WaitForFrame(window);
  };
  const auto said = [&] {
    const std::string log = LogText(window);
    size_t count = 0;
    for (size_t at = log.find("preview: The time stamp at 1900,"); at != std::string::npos;
         at = log.find("preview: The time stamp at 1900,", at + 1))
      ++count;
    return count;
  };
  EXPECT_EQ(said(), 0u);
  ASSERT_TRUE(showWith(1900));
  EXPECT_EQ(said(), 1u) << LogText(window);
  EXPECT_NE(LogText(window).find("lies outside the 1440 x 1080 picture of"), std::string::npos)
      << LogText(window);
  ASSERT_TRUE(showWith(1900));
  EXPECT_EQ(said(), 1u) << "not again while it stays out";
  ASSERT_TRUE(showWith(64));
  ASSERT_TRUE(showWith(1900));
  EXPECT_EQ(said(), 2u) << "again once it went out anew";
}

TEST_F(PreviewWindowTest, AFileItCannotShowIsLoggedAndLeavesTheAreaEmpty) {
  const auto notVideo = dir / "words.mp4";
  std::ofstream(notVideo) << "just words, no video";
  MainWindow& window = Start({QString::fromStdString(notVideo.string())});
  ASSERT_TRUE(WaitUntil([&] { return !window.Preview().Busy(); }));
  EXPECT_TRUE(window.Preview().Picture().isNull());
  EXPECT_NE(LogText(window).find("is not MPEG4 format video file"), std::string::npos);
  const QStringList boxes = CloseVisibleBoxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains("is not MPEG4 format video file"));
  // The positions keep the limits of a frame of the default size.
  EXPECT_EQ(window.Preview().DisplaySize(), QSize(1920, 1080));
  const QImage shot = Control(kPreviewFrame)->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(124, 0, 124));
}

TEST_F(PreviewWindowTest, AFetchThatFailsMidwayKeepsThePictureAndSaysWhy) {
  const auto clip = dir / "cut.mp4";
  ASSERT_TRUE(GenerateClip(clip, {.frames = 40, .gop = 10}));
  MainWindow& window = StartOn(clip);
  std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 3);
  // Key frame by key frame up to the last one, which lies in the part cut off; each step waits
  // for its own answer, so the picture before the last step is the one that must stay.
  QImage before;
  while (window.Preview().CurrentFrame() < 30) {
    before = window.Preview().Picture();
    QTest::mouseClick(Control(kForward1), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window.Preview().Busy(); }));
  }
  EXPECT_EQ(window.Preview().CurrentFrame(), 30);
  EXPECT_FALSE(before.isNull());
  EXPECT_EQ(window.Preview().Picture(), before);
  EXPECT_NE(LogText(window).find("preview: frame 30: "), std::string::npos) << LogText(window);
}

TEST_F(PreviewWindowTest, DuringARunTheAreaIsEmptyAndBusyAndAfterItTheFrameComesBack) {
  const auto clip = Clip("preview-run", 50);
  MainWindow& window = StartOn(clip);
  shell.folder = QString::fromStdString(out.string());
  Click(kBrowse);
  PressStamp();
  EXPECT_FALSE(window.IsIdle());
  EXPECT_EQ(window.cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(Control(kForward1)->isEnabled());
  EXPECT_FALSE(Control(kTrackBar)->isEnabled());
  const QImage shot = Control(kPreviewFrame)->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(124, 0, 124));
  ASSERT_TRUE(WaitUntil([&] { return window.IsIdle(); }, 60000));
  CloseVisibleBoxes();
  // The job had the frame pool: the frame is fetched again.
  EXPECT_TRUE(WaitForFrame(window));
  EXPECT_EQ(FrameShown(window.Preview().Picture()), window.Preview().CurrentFrame());
  // The busy cursor goes once the preview has its frame back, which may come a moment later.
  EXPECT_TRUE(WaitUntil([&] { return window.cursor().shape() != Qt::BusyCursor; }));
}

}  // namespace
}  // namespace quarvix::test
