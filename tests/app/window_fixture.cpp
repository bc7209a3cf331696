/*
 * Stands in for the real application's surroundings: each test gets a scratch folder with local,
 * temp and profile folders, a short output folder, and environment variables and QSettings pointed
 * at them in SetUp. FakeShell hands out each prepared dialog answer once and records what it was
 * asked. Start then builds the Application over the fakes and waits for its window, which Click,
 * Close and PressStamp act on. TearDown closes open message boxes before destroying the
 * application, then deletes the output folder.
 */
#include "app/window_fixture.h"

#include <QAbstractButton>
#include <QSettings>
#include <QtTest/QTest>
#include <cstdlib>

#include "app/control_ids.h"
#include "settings/settings_file.h"

namespace quarvix::test {

QStringList FakeShell::ChooseFilesToAdd(QWidget*, const QString& lastAdded) {
  lastAddedSeen.append(lastAdded);
  // std::exchange returns the prepared answer and empties it, so a second dialog without a new
  // answer reads as cancelled.
  return std::exchange(filesToAdd, {});
}

QString FakeShell::ChooseOutputFolder(QWidget*, const QString&) {
  return std::exchange(folder, {});
}

QString FakeShell::ChooseProjectToOpen(QWidget*, const QString&) {
  return std::exchange(projectToOpen, {});
}

QString FakeShell::ChooseProjectToSave(QWidget*, const QString&) {
  return std::exchange(projectToSave, {});
}

void FakeShell::ShowHelp(int context) {
  helpShown.push_back(context);
}

void WindowTest::SetUp() {
  for (const char* folder : {"local", "temp", "profile"})
    std::filesystem::create_directories(dir / folder);
  // Output folders are kept to 127 characters, and the scratch folder's name can be longer.
  std::string name = (std::filesystem::temp_directory_path() / "quarvix-out-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's writable buffer.
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  out = name;
  env.Set("LOCALAPPDATA", (dir / "local").string());
  env.Set("TEMP", (dir / "temp").string());
  env.Set("XDG_DATA_HOME", (dir / "local").string());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString((dir / "profile").string()));
}

void WindowTest::TearDown() {
  // Open boxes are closed while the application still exists.
  CloseVisibleBoxes();
  app.reset();
  std::error_code ec;
  // The error_code overload keeps a failed delete from throwing out of TearDown.
  if (!out.empty()) std::filesystem::remove_all(out, ec);
}

MainWindow& WindowTest::Start(const QStringList& arguments, bool utcNotice) {
  const std::filesystem::path configuration = Local() / "Zelo.cfg";
  // An existing Zelo.cfg is left as the test wrote it.
  if (!newConfiguration && !std::filesystem::exists(configuration)) {
    SettingsFileContents plain;
    ResetSettings(plain.settings);
    EXPECT_TRUE(SaveSettingsFile(configuration, plain));
  }
  WindowServices services;
  services.shell = &shell;
  services.powerOff = &powerOff;
  services.notifier = &notifier;
  // Captures this, so a test that changes clockSeconds during a run moves the window's clock.
  services.clock = [this] { return clockSeconds; };
  services.probes = probes;
  services.largeFirstStart = largeFirstStart;
  app = std::make_unique<Application>(services);
  EXPECT_TRUE(app->InitInstance(arguments));
  window_ = app->Window();
  // Set after InitInstance.
  window_->State().settings.utcNoticeOff = utcNotice ? 0 : 1;
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
  return *window_;
}

bool WindowTest::Close(std::vector<QMessageBox::StandardButton> buttons) {
  // The answers are queued before close(), so the prompts raised inside it find them.
  const auto answers = DialogAnswers::Boxes(std::move(buttons));
  const bool closed = window_->close();
  EXPECT_TRUE(answers->AllAnswered());
  return closed;
}

QWidget* WindowTest::Control(int controlId) {
  return FindControl<QWidget>(window_, controlId);
}

void WindowTest::Click(int controlId) {
  auto* button = Control<QAbstractButton>(controlId);
  // In a void function ASSERT_NE ends the test step on a missing button instead of clicking
  // through null.
  ASSERT_NE(button, nullptr) << controlId;
  button->click();
}

void WindowTest::PressStamp() {
  Click(control::kStamp);
  EXPECT_TRUE(WaitUntil([this] { return !window_->PreparingBatch(); }, 60000));
}

std::filesystem::path WindowTest::Clip(const std::string& name, int frames) {
  ClipOptions clipOptions;
  clipOptions.frames = frames;
  clipOptions.audio = true;
  // Frames are part of the name, so "a" with 25 frames is "a-25.mp4" and different lengths never
  // share a file.
  const std::filesystem::path path =
      SharedClip(name + "-" + std::to_string(frames) + ".mp4", clipOptions);
  EXPECT_FALSE(path.empty());
  return path;
}

}  // namespace quarvix::test
