// Projects, the recent list, the configuration file and the close prompts, through the window.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QtTest/QTest>
#include <cctype>
#include <cstring>
#include <fstream>

#include "app/control_ids.h"
#include "app/file_list.h"
#include "app/log_dialog.h"
#include "app/main_menu.h"
#include "app/project_commands.h"
#include "app/window_fixture.h"
#include "cli/cli_runner.h"
#include "settings/new_configuration.h"
#include "settings/settings_file.h"

namespace quarvix::test {
namespace {

using namespace control;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string, so a
// comparison against it fails instead of throwing.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Reads the recent-project list straight from the platform settings store, where the window keeps
// it, in key order File1 to File4 with absent keys skipped. The result therefore has at most four
// entries, and the tests below expect the newest first.
QStringList RecentProfile() {
  QSettings profile("Norvane", "Quarvix");
  profile.beginGroup("Recent File List");
  QStringList entries;
  for (const char* key : {"File1", "File2", "File3", "File4"})
    if (profile.contains(key)) entries.append(profile.value(key).toString());
  return entries;
}

// Turns a filesystem path into the QString form that the shell stubs, titles and messages use.
QString Q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

TEST_F(WindowTest, TheConfigurationIsWrittenAtEveryCloseAndReadAtTheNextStart) {
  MainWindow& window = Start();
  // One step left on the time stamp's x changes a setting, and the next start must read it back as
  // 63.
  QTest::mouseClick(Control(kTimeLeft), Qt::LeftButton);
  shell.folder = Q(out);
  Click(kBrowse);
  ASSERT_TRUE(window.State().projectModified);

  // Cancel keeps the window, but the configuration is already written.
  EXPECT_FALSE(Close({QMessageBox::Cancel}));
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(fs::exists(Local() / "Zelo.cfg"));
  // The configuration has the same fixed size as a saved project, 7820 bytes.
  EXPECT_EQ(fs::file_size(Local() / "Zelo.cfg"), 7820u);
  // No declines saving the project but still closes, and the log is on disk by then.
  EXPECT_TRUE(Close({QMessageBox::No}));
  EXPECT_TRUE(fs::exists(Local() / "Zelo.log"));

  MainWindow& next = Start();
  EXPECT_EQ(next.State().settings.timeStamp.posX, 63u);
  EXPECT_EQ(Control<QLineEdit>(kTimeX)->text(), "63");
  EXPECT_EQ(Control<QLineEdit>(kOutputFolder)->text(), Q(out));
  EXPECT_FALSE(next.State().projectModified);
  // Nothing changed since: no question.
  EXPECT_TRUE(Close({}));
}

TEST_F(WindowTest, ADamagedConfigurationIsIgnoredSilently) {
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {{"empty", ""},
                {"truncated", std::string("Zelo-1.3.0") + std::string(6990, '\0')},
                {"foreign", std::string(7820, 'Z')}};
  // Each pass writes a damaged file, starts a fresh window on it and expects no message box.
  for (const auto& damaged : kCases) {
    SCOPED_TRACE(damaged.name);
    std::ofstream(Local() / "Zelo.cfg", std::ios::binary) << damaged.bytes;
    MainWindow& window = Start();
    QApplication::processEvents();
    EXPECT_TRUE(CloseVisibleBoxes().isEmpty());
    // As if there were none: what a new configuration starts with.
    AppSettings defaults;
    ResetToNewConfiguration(defaults);
    // The window marks the interface idle and clears the UTC notice flag on its own. The expected
    // value and the window's copy are brought into line on those two fields before the byte-wise
    // comparison.
    defaults.interfaceIdle = 1;
    window.State().settings.utcNoticeOff = 0;
    EXPECT_EQ(std::memcmp(&window.State().settings, &defaults, sizeof defaults), 0);
    // Destroying the window lets the next case start from its own damaged file.
    app.reset();
  }
}

TEST_F(WindowTest, SaveAndOpenRoundTripByteForByteAndKeepTheRecentList) {
  MainWindow& window = Start();
  const fs::path first = dir / "first.zelo", second = dir / "second.zelo";
  // The date x goes from its default of 64 to 65 before the save.
  QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
  shell.folder = Q(out);
  Click(kBrowse);

  shell.projectToSave = Q(first);
  window.Menu().Action(command::kSaveAs)->trigger();
  ASSERT_TRUE(fs::exists(first));
  const std::string saved = Bytes(first);
  EXPECT_EQ(saved.size(), 7820u);
  EXPECT_FALSE(window.State().projectModified);
  EXPECT_FALSE(window.Menu().Action(command::kSave)->isEnabled());
  EXPECT_EQ(window.windowTitle(), "Quarvix - " + Q(first));

  // New returns to the defaults (x back to 64) and drops the project path from the title.
  window.Menu().Action(command::kNew)->trigger();
  EXPECT_EQ(window.State().settings.dateStamp.posX, 64u);
  EXPECT_EQ(window.windowTitle(), "Quarvix");

  shell.projectToOpen = Q(first);
  window.Menu().Action(command::kOpen)->trigger();
  EXPECT_EQ(window.State().settings.dateStamp.posX, 65u);
  EXPECT_EQ(Control<QLineEdit>(kDateX)->text(), "65");
  EXPECT_EQ(window.windowTitle(), "Quarvix - " + Q(first));
  // Save has something to do only after a change, which the title marks.
  EXPECT_FALSE(window.Menu().Action(command::kSave)->isEnabled());
  // Modification is judged against the saved state, not by counting edits. Left then right brings
  // x back to 65, and the asterisk and Save go away again.
  QTest::mouseClick(Control(kDateLeft), Qt::LeftButton);
  EXPECT_EQ(window.windowTitle(), "*Quarvix - " + Q(first));
  EXPECT_TRUE(window.Menu().Action(command::kSave)->isEnabled());
  QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
  EXPECT_EQ(window.windowTitle(), "Quarvix - " + Q(first));
  EXPECT_FALSE(window.Menu().Action(command::kSave)->isEnabled());
  // Saving at 64 and then stepping back to 65 and saving again must give bytes identical to the
  // first save.
  QTest::mouseClick(Control(kDateLeft), Qt::LeftButton);
  window.Menu().Action(command::kSave)->trigger();
  EXPECT_EQ(window.windowTitle(), "Quarvix - " + Q(first));
  EXPECT_EQ(window.State().settings.dateStamp.posX, 64u);
  QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
  ASSERT_TRUE(window.Projects().Save());
  EXPECT_EQ(Bytes(first), saved);

  shell.projectToSave = Q(second);
  window.Menu().Action(command::kSaveAs)->trigger();
  // Save As puts the new project first in the stored recent list.
  EXPECT_EQ(RecentProfile(), QStringList({Q(second), Q(first)}));
  ASSERT_EQ(window.Menu().RecentActions().size(), 2);
  EXPECT_TRUE(window.Menu().RecentActions()[1]->text().endsWith(Q(first)));

  // A recent project that is gone: the warning, and the entry stays.
  window.Menu().Action(command::kNew)->trigger();
  // The newest recent entry now points at a deleted file.
  fs::remove(second);
  {
    auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
    window.Menu().RecentActions()[0]->trigger();
    EXPECT_EQ(answers->Texts(), QStringList({"Failed to open the project " + Q(second) + "!"}));
  }
  // A failed open leaves the list and its order untouched.
  EXPECT_EQ(RecentProfile(), QStringList({Q(second), Q(first)}));
  // Opening the older entry loads its settings and moves it to the front.
  window.Menu().RecentActions()[1]->trigger();
  EXPECT_EQ(window.State().settings.dateStamp.posX, 65u);
  EXPECT_EQ(RecentProfile(), QStringList({Q(first), Q(second)}));

  // The next start reads the list back, and the configuration the current project.
  ASSERT_TRUE(Close({}));
  app.reset();
  MainWindow& next = Start();
  ASSERT_EQ(next.Menu().RecentActions().size(), 2);
  EXPECT_TRUE(next.Menu().RecentActions()[0]->text().endsWith(Q(first)));
  EXPECT_EQ(next.windowTitle(), "Quarvix - " + Q(first));
}

// A project saved where NVIDIA hardware was found, opened here, where the window's probes find
// none: the wish is the user's, so it stays, marks nothing modified and is saved again as it was.
TEST_F(WindowTest, AProjectKeepsItsHardwareWishOnAMachineWithoutTheDevice) {
  MainWindow& window = Start();
  const fs::path project = dir / "gpu.zelo";
  // The project is written straight through the settings file with NVIDIA acceleration and both
  // hardware flags set, bypassing the window.
  SettingsFileContents contents = window.State().Contents();
  contents.settings.accelMode = kAccelNvidia;
  contents.settings.hwDecode = 1;
  contents.settings.hwEncode = 1;
  ASSERT_TRUE(SaveSettingsFile(project, contents));
  shell.projectToOpen = Q(project);
  window.Menu().Action(command::kOpen)->trigger();
  EXPECT_EQ(window.State().settings.accelMode, kAccelNvidia);
  EXPECT_FALSE(window.State().projectModified);
  // Saving back must keep the flags exactly as they were, even though this machine's probes found
  // no such device.
  ASSERT_TRUE(window.Projects().Save());
  SettingsFileContents saved;
  ASSERT_TRUE(LoadSettingsFile(project, saved));
  EXPECT_EQ(saved.settings.accelMode, kAccelNvidia);
  EXPECT_EQ(saved.settings.hwDecode, 1);
  EXPECT_EQ(saved.settings.hwEncode, 1);
}

TEST_F(WindowTest, AFailedSaveSaysWhyAndKeepsTheChanges) {
  MainWindow& window = Start();
  QTest::mouseClick(Control(kDateRight), Qt::LeftButton);
  // The folder does not exist, so the save can only fail.
  const QString path = Q(dir / "missing-folder" / "p.zelo");
  shell.projectToSave = path;
  {
    auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
    window.Menu().Action(command::kSaveAs)->trigger();
    ASSERT_EQ(answers->Texts().size(), 1);
    EXPECT_TRUE(answers->Texts()[0].startsWith("Cannot save the project " + path + ": "))
        << answers->Texts()[0].toStdString();
  }
  EXPECT_TRUE(window.State().projectModified);
  // A failed Save As must not adopt the path as the project's.
  EXPECT_TRUE(FieldText(window.State().settings.projectPath).empty());
  // Yes on the exit prompt with a save that fails keeps the window open.
  shell.projectToSave = path;
  // Yes on the exit prompt tries the save, which fails again. Ok dismisses its error and the
  // window stays.
  EXPECT_FALSE(Close({QMessageBox::Yes, QMessageBox::Ok}));
  EXPECT_TRUE(window.isVisible());
}

// The window and quarvix-cli load projects through one session: the same files are refused, for
// the same reason.
TEST_F(WindowTest, ABadProjectShowsItsMessageAndChangesNothing) {
  MainWindow& window = Start();
  const fs::path good = dir / "good.zelo";
  shell.projectToSave = Q(good);
  window.Menu().Action(command::kSaveAs)->trigger();
  const std::string valid = Bytes(good);
  ASSERT_EQ(valid.size(), 7820u);
  std::string crafted = valid;
  // The crafted file puts out-of-range values at two fixed offsets. The test expects it to load
  // anyway, with language 3 and format 1 read back.
  crafted[16 + 8] = '\x7f';           // language 127
  crafted[16 + 1288 + 216] = '\x63';  // date format 99
  // The date stamp on its custom format, one of 14 characters whose text never fits 99.
  std::string overlong = valid;
  // Switches the date stamp to its custom format, then writes the format text at offset 7164, two
  // bytes per character with the second zero. The loop runs one past the end to write the
  // terminating zero pair.
  overlong[16 + 1288 + 216] = 0;
  const std::string format = "%c %c %c %c %c";
  for (size_t i = 0; i <= format.size(); ++i) {
    overlong[7164 + 2 * i] = i < format.size() ? format[i] : 0;
    overlong[7164 + 2 * i + 1] = 0;
  }

  const struct {
    const char* name;
    std::string bytes;
    bool loads;
    const char* reason;  // said after the failure, if anything
  } kCases[] = {{"missing", {}, false, nullptr},
                {"empty", "", false, nullptr},
                {"truncated", valid.substr(0, 7000), false, nullptr},
                {"foreign", "PK\x03\x04" + valid.substr(4), false, nullptr},
                {"overlong", overlong, false,
                 "\n\nThe custom date format \"%c %c %c %c %c\" cannot be used: its text does not "
                 "fit the stamp's 99 characters"},
                {"crafted", crafted, true, nullptr}};
  for (const auto& project : kCases) {
    SCOPED_TRACE(project.name);
    const fs::path path = dir / (std::string(project.name) + ".zelo");
    // The missing case deliberately writes no file.
    if (std::string(project.name) != "missing")
      std::ofstream(path, std::ios::binary) << project.bytes;
    // A known, saved state before each open. A refused file must leave the settings byte-identical
    // to it.
    window.State().settings.dateStamp.posX = 77;
    window.MarkSaved();
    const AppSettings before = window.State().settings;
    shell.projectToOpen = Q(path);
    auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
    window.Menu().Action(command::kOpen)->trigger();
    if (project.loads) {
      EXPECT_TRUE(answers->Texts().isEmpty());
      EXPECT_EQ(window.State().settings.language, 3);
      EXPECT_EQ(window.State().settings.dateStamp.formatIndex, 1);
    } else {
      const QString failed = "Failed to open the project " + Q(path) + "!";
      if (project.reason) {
        ASSERT_EQ(answers->Texts().size(), 1);
        EXPECT_TRUE(answers->Texts()[0].startsWith(failed + project.reason))
            << answers->Texts()[0].toStdString();
      } else {
        EXPECT_EQ(answers->Texts(), QStringList({failed}));
      }
      EXPECT_EQ(std::memcmp(&window.State().settings, &before, sizeof before), 0);
    }
    // Dismisses anything the open left showing, so the next case starts with no boxes.
    CloseVisibleBoxes();

    const fs::path cliDir = dir / ("cli-" + std::string(project.name));
    fs::create_directories(cliDir);
    // The command line reads the same file, each case in its own folder, and must refuse it for
    // the same reason.
    const test::CliResult cli = test::RunCli({"preview", "--project", path.string()}, cliDir);
    const std::string refused = "--project: ";
    if (project.loads) {
      EXPECT_EQ(cli.err.find(refused), std::string::npos) << cli.err;
    } else if (project.reason) {
      // The command line states the reason without the two leading newlines and with a lowercase
      // first letter. For example, "\n\nThe custom..." becomes "the custom...".
      std::string reason = std::string(project.reason).substr(2);
      reason[0] = static_cast<char>(std::tolower(reason[0]));
      EXPECT_NE(cli.err.find(refused + reason), std::string::npos) << cli.err;
    } else {
      EXPECT_NE(cli.err.find(refused + "cannot load '" + path.string() + "'"), std::string::npos)
          << cli.err;
    }
    if (!project.loads) {
      // Every refused project also makes the command line exit with a nonzero code.
      EXPECT_NE(cli.exitCode, 0);
    }
  }
  // A name too long for the project field is refused before anything is read.
  const QString tooLong = "/" + QString(300, 'p') + ".zelo";
  shell.projectToOpen = tooLong;
  auto answers = DialogAnswers::Boxes({QMessageBox::Ok});
  window.Menu().Action(command::kOpen)->trigger();
  EXPECT_EQ(answers->Texts(), QStringList({"Project name too long " + tooLong + "!"}));
}

TEST_F(WindowTest, TheCommandLineListsVideosOpensAProjectAndRefusesTheRest) {
  const fs::path project = dir / "p.zelo";
  {
    MainWindow& window = Start();
    shell.projectToSave = Q(project);
    window.Menu().Action(command::kSaveAs)->trigger();
    // The project is saved and the window destroyed, so the next start can receive it as an
    // argument.
    app.reset();
  }
  const fs::path clip = Clip("gui-short");
  std::ofstream(dir / "notes.txt") << "x";
  // Five arguments: a clip, a text file, a missing video, the project and the clip again. Only the
  // first clip is listed and the project is opened. The other three each leave one log line.
  MainWindow& window =
      Start({Q(clip), Q(dir / "notes.txt"), Q(dir / "gone.mov"), Q(project), Q(clip)});
  ASSERT_TRUE(WaitUntil([&] { return window.Files().Count() > 0; }));
  EXPECT_EQ(window.Files().Entries(), std::vector<fs::path>{clip});
  EXPECT_EQ(window.windowTitle(), "Quarvix - " + Q(project));
  QStringList log;
  for (int i = 0; i < window.LogWindow().List()->count(); ++i)
    log.append(window.LogWindow().List()->item(i)->text());
  EXPECT_EQ(log.size(), 3) << log.join('\n').toStdString();
  EXPECT_EQ(log.filter("notes.txt").size(), 1);
  EXPECT_EQ(log.filter("gone.mov").size(), 1);
  EXPECT_EQ(log.filter("already in the list").size(), 1);
}

}  // namespace
}  // namespace quarvix::test
