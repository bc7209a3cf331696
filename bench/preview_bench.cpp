// How quickly the preview answers on a 1080p clip with a key frame every 30 frames: from
// selecting the file to its first frame painted, and from ">" to the next key frame painted,
// through the real window (offscreen) and, for comparison, the core session alone.
//
// The clip is made with the ffmpeg program on first use (QUARVIX_BENCH_CLIP names another).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/preview_area.h"
#include "app/shell_services.h"
#include "engine/preview_session.h"
#include "pipeline/job_state.h"
#include "platform/power_off.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"

namespace quarvix {
namespace {

constexpr int kGop = 30;

std::filesystem::path Scratch() {
  static const std::filesystem::path dir = [] {
    std::string name = (std::filesystem::temp_directory_path() / "quarvix-bench-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    return std::filesystem::path(name);
  }();
  return dir;
}

// A 10 s 1080p30 clip, key frame every 30, B-frames as libx264 places them.
std::filesystem::path Clip(const std::string& name) {
  if (const char* given = std::getenv("QUARVIX_BENCH_CLIP"); given && name == "a.mp4") return given;
  const std::filesystem::path path = Scratch() / name;
  if (std::filesystem::exists(path)) return path;
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 "
      "-c:v libx264 -preset veryfast -g " +
      std::to_string(kGop) + " -pix_fmt yuv420p -metadata creation_time=2024-05-01T10:20:30Z '" +
      path.string() + "'";
  if (std::system(command.c_str()) != 0) std::abort();
  return path;
}

class NoShell : public ShellServices {
 public:
  QStringList ChooseFilesToAdd(QWidget*, const QString&) override { return {}; }
  QString ChooseOutputFolder(QWidget*, const QString&) override { return {}; }
  QString ChooseProjectToOpen(QWidget*, const QString&) override { return {}; }
  QString ChooseProjectToSave(QWidget*, const QString&) override { return {}; }
  void ShowHelp(int) override {}
};

class NoPowerOff : public PowerOff {
 public:
  bool Request() override { return false; }
};

// The program's window with two clips listed, in a profile of its own.
struct Window {
  Window() {
    setenv("LOCALAPPDATA", Scratch().c_str(), 1);
    setenv("TEMP", Scratch().c_str(), 1);
    WindowServices services;
    services.shell = &shell;
    services.powerOff = &powerOff;
    services.probes = {.gpuCaps = [] { return 0; }, .quickSync = [] { return false; }};
    app = std::make_unique<Application>(services);
    if (!app->InitInstance({})) std::abort();
    window = app->Window();
    window->State().settings.utcNoticeOff = 1;
    window->Files().AddFromOutside({QString::fromStdString(Clip("a.mp4").string()),
                                    QString::fromStdString(Clip("b.mp4").string())});
    WaitForFrame();
  }

  // Until the preview has its frame, then the area painted with it.
  void WaitForFrame() {
    PreviewArea& preview = window->Preview();
    while (preview.Busy() || preview.Picture().isNull())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (QWidget* w : window->findChildren<QWidget*>())
      if (w->property("controlId").toInt() == control::kPreviewFrame) w->repaint();
  }

  NoShell shell;
  NoPowerOff powerOff;
  std::unique_ptr<Application> app;
  MainWindow* window = nullptr;
};

Window& TheWindow() {
  static Window window;
  return window;
}

void BM_WindowSelectToFirstFrame(benchmark::State& state) {
  Window& w = TheWindow();
  int row = w.window->Files().CurrentRow();
  for (auto _ : state) {
    // Each selection is a file other than the one loaded.
    row = 1 - row;
    w.window->Files().Select(row);
    w.WaitForFrame();
  }
}
BENCHMARK(BM_WindowSelectToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowNextKeyFrame(benchmark::State& state) {
  Window& w = TheWindow();
  PreviewArea& preview = w.window->Preview();
  for (auto _ : state) {
    if (preview.CurrentFrame() + kGop >= preview.TotalFrames()) {
      state.PauseTiming();
      // Back to the start, with the frames fetched so far out of the pool.
      w.window->Files().Select(1 - w.window->Files().CurrentRow());
      w.WaitForFrame();
      state.ResumeTiming();
    }
    preview.Navigate(control::kForward1);
    w.WaitForFrame();
  }
}
BENCHMARK(BM_WindowNextKeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two steps without the window: the session alone.
void BM_SessionLoadAndFirstFrame(benchmark::State& state) {
  JobState job;
  if (!job.pool.Allocate()) std::abort();
  AppSettings settings;
  ResetSettings(settings);
  const JobDescription description = JobDescriptionFrom(settings);
  const FormatTables formats = FormatTables::Defaults();
  const auto clip = Clip("a.mp4");
  PreviewImage image;
  bool hasTimeCode = false;
  std::string message;
  for (auto _ : state) {
    PreviewSession session(job);
    if (session.Load(clip, message) != 0 ||
        session.Render(0, description, formats, image, hasTimeCode, message) != 0)
      state.SkipWithError(message.c_str());
  }
}
BENCHMARK(BM_SessionLoadAndFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SessionNextKeyFrame(benchmark::State& state) {
  JobState job;
  if (!job.pool.Allocate()) std::abort();
  AppSettings settings;
  ResetSettings(settings);
  const JobDescription description = JobDescriptionFrom(settings);
  const FormatTables formats = FormatTables::Defaults();
  PreviewSession session(job);
  std::string message;
  if (session.Load(Clip("a.mp4"), message) != 0) return state.SkipWithError(message.c_str());
  PreviewImage image;
  bool hasTimeCode = false;
  int frame = 0;
  for (auto _ : state) {
    frame = (frame + kGop) % static_cast<int>(session.Info().frames);
    if (frame == 0) {
      // Every frame decoded again, as in a new file.
      state.PauseTiming();
      job.pool.ResetPool();
      state.ResumeTiming();
    }
    if (session.Render(frame, description, formats, image, hasTimeCode, message) != 0)
      state.SkipWithError(message.c_str());
  }
}
BENCHMARK(BM_SessionNextKeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quarvix

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(quarvix::Scratch(), ec);
  return 0;
}
