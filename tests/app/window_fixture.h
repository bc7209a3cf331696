// The real application and main window, with the file dialogs, help and power-off answered by
// the test, and the user's folders and profile moved into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/desktop_notifier.h"
#include "app/gui_test.h"
#include "app/shell_services.h"
#include "platform/power_off.h"
#include "support/clip_generator.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace quarvix::test {

class FakeShell : public ShellServices {
 public:
  QStringList ChooseFilesToAdd(QWidget*, const QString& lastAdded) override;
  QString ChooseOutputFolder(QWidget*, const QString&) override;
  QString ChooseProjectToOpen(QWidget*, const QString&) override;
  QString ChooseProjectToSave(QWidget*, const QString&) override;
  void ShowHelp(int context) override;

  // What the next dialogs answer (empty: cancelled).
  QStringList filesToAdd;
  QString folder;
  QString projectToOpen;
  QString projectToSave;
  // What they were asked.
  QStringList lastAddedSeen;
  std::vector<int> helpShown;
};

class FakePowerOff : public PowerOff {
 public:
  bool Request() override {
    ++requests;
    return true;
  }
  std::atomic<int> requests{0};
};

class FakeNotifier : public DesktopNotifier {
 public:
  void Notify(const QString& summary, const QString& body) override {
    notes.append(summary + "\n" + body);
  }
  QStringList notes;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the application as the program does; the About UTC notice is switched off unless
  // `utcNotice`. Unless `newConfiguration` is set, a configuration file holding the plain
  // defaults (stamps at fixed pixels, no zone) is there first, as a stored one would be.
  MainWindow& Start(const QStringList& arguments = {}, bool utcNotice = false);
  // Closes the window through its close sequence, answering the prompts with `buttons`.
  bool Close(std::vector<QMessageBox::StandardButton> buttons);
  void Click(int controlId);
  // Clicks Stamp and waits for the checks before the run (done off the window's thread) and
  // their boxes.
  void PressStamp();
  QWidget* Control(int controlId);
  template <typename W>
  W* Control(int controlId) {
    return FindControl<W>(window_, controlId);
  }
  // A small real clip, made once per build.
  std::filesystem::path Clip(const std::string& name, int frames = 25);
  std::filesystem::path Local() const { return dir / "local"; }

  // What the window's hardware probes answer (none found unless a test says otherwise).
  BackEndProbes probes;
  // Start without any configuration file, as a new user does.
  bool newConfiguration = false;
  // Open over most of the screen when no window geometry is remembered, as the program does;
  // the tests start at the layout's own size otherwise.
  bool largeFirstStart = false;
  // The window's clock for the frames per second and the time left, in seconds.
  double clockSeconds = 0;
  FakeNotifier notifier;
  TempDir dir;
  // A short output folder of the test's own.
  std::filesystem::path out;
  ScopedEnvironment env;
  FakeShell shell;
  FakePowerOff powerOff;
  std::unique_ptr<Application> app;
  MainWindow* window_ = nullptr;
};

}  // namespace quarvix::test
