// quarvix-cli's custom formats and projects, run as the built program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "settings/new_configuration.h"
#include "settings/settings_file.h"
#include "stamp/format_tables.h"
#include "support/box_builder.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::CliResult;

// The MD5 of every decoded picture, by ffmpeg: equal for two files that show the same frames.
std::string FrameHashes(const std::filesystem::path& file) {
  const std::string command = "ffmpeg -v error -i '" + file.string() + "' -an -f framemd5 -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

class CliSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::GenerateClip(clip, {.frames = 40}, &error)) << error;
  }

  CliResult Cli(std::vector<std::string> args) { return test::RunCli(std::move(args), dir.path()); }

  // The preview picture of frame 30 with `options`, as bytes.
  std::string Preview(std::vector<std::string> options) {
    const auto png = dir / ("preview" + std::to_string(previews++) + ".png");
    std::vector<std::string> args = {"preview", clip.string(), "--frame", "30", "-o", png.string()};
    args.insert(args.end(), options.begin(), options.end());
    const CliResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return test::ReadAll(png);
  }

  // A project file as the window saves it: default settings changed by `change`.
  std::filesystem::path Project(const std::string& name,
                                const std::function<void(SettingsFileContents&)>& change) {
    SettingsFileContents contents;
    ResetSettings(contents.settings);
    const FormatTables formats = FormatTables::Defaults();
    for (int group = 0; group < kDateFormatGroups; ++group)
      contents.customFormats[group] = formats.date[group][0];
    contents.customFormats[kCustomTimeFormatSlot] = formats.time[0];
    change(contents);
    const auto path = dir / name;
    std::string error;
    EXPECT_TRUE(SaveSettingsFile(path, contents, &error)) << error;
    return path;
  }

  test::TempDir dir;
  const std::filesystem::path clip = dir / "clip.mp4";
  int previews = 0;
};

TEST_F(CliSettings, CustomFormatsShowUnlessAFormatIsChosen) {
  // Both stamps inside the 320x240 frame.
  const auto shown = [&](std::vector<std::string> options) {
    options.insert(options.begin(), {"--time-pos", "8,150"});
    return Preview(options);
  };
  const std::string plain = shown({});
  const std::string date = shown({"--date-custom", "%Y week %U\\n%A"});
  const std::string time = shown({"--time-custom", "%H h %M"});
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(date != plain);
  EXPECT_TRUE(time != plain);
  EXPECT_TRUE(date != time);
  // A format given explicitly, before or after the custom one, is the one shown.
  EXPECT_TRUE(shown({"--date-custom", "%Y week %U\\n%A", "--date-format", "1"}) == plain);
  EXPECT_TRUE(shown({"--time-format", "1", "--time-custom", "%H h %M"}) == plain);
  // The custom entry is the language's: Chinese keeps its own group.
  EXPECT_TRUE(shown({"--language", "1", "--date-custom", "%Y week %U\\n%A"}) !=
              shown({"--language", "1"}));
}

TEST_F(CliSettings, AProjectSetsWhatTheOptionsAfterItChange) {
  const auto projectOut = dir / "from-project";
  const auto out = dir / "out";
  std::filesystem::create_directories(projectOut);
  std::filesystem::create_directories(out);
  const auto project = Project("trip.zelo", [&](SettingsFileContents& c) {
    c.settings.renameOutput = 1;
    SetFieldText(c.settings.renamePattern, "holiday");
    c.settings.outputSizeIndex = 7;
    c.settings.dateStamp.formatIndex = 0;
    c.customFormats[3] = "PROJECT %Y";  // the group of language 3, Default
    c.outputFolder = projectOut.string();
  });

  // The project's output folder stands in for -o, and its rename pattern names the output.
  CliResult run = Cli({"stamp", "--project", project.string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(projectOut / "holiday.mp4"));
  // Options before --project are replaced by it (stamped again, not skipped as done)...
  run = Cli({"stamp", "--again", "-o", out.string(), "--rename", "early", "--project",
             project.string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(projectOut / "holiday-1.mp4"));
  EXPECT_TRUE(std::filesystem::is_empty(out));
  // ...and those after it change it.
  run = Cli({"stamp", "--project", project.string(), "-o", out.string(), "--rename", "late",
             clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(out / "late.mp4"));

  // Its custom date format is in force, as if given on the command line with the window's
  // positions (the project's) in place of the command line's anchors.
  const std::vector<std::string> windowLook = {"--size", "7",          "--date-pos",
                                               "64,64",  "--time-pos", "64,960"};
  const std::string plain = Preview(windowLook);
  const std::string fromProject = Preview({"--project", project.string()});
  std::vector<std::string> custom = windowLook;
  custom.insert(custom.end(), {"--date-custom", "PROJECT %Y"});
  EXPECT_TRUE(fromProject == Preview(custom));
  EXPECT_TRUE(fromProject != plain);
  EXPECT_TRUE(Preview({"--project", project.string(), "--date-format", "1"}) == plain);
}

// A project of the old version has no zone and no anchors: its stamps stand at its own pixel
// positions, not at the command line's anchored corners.
TEST_F(CliSettings, AnOldProjectsPositionsAreItsOwn) {
  AppSettings settings;
  ResetSettings(settings);
  settings.dateStamp.posX = 20;
  settings.dateStamp.posY = 30;
  settings.timeStamp.posX = 40;
  settings.timeStamp.posY = 150;
  // The old block: the record's first 60 bytes, and each stamp without its rotation.
  std::vector<uint8_t> image(kSettingsFileSize, 0);
  std::memcpy(image.data(), "Zelo-1.0.0", 10);
  constexpr size_t kBlock = 16;
  std::memcpy(image.data() + kBlock, &settings, 60);
  std::memcpy(image.data() + kBlock + 1288, &settings.dateStamp, 384);
  std::memcpy(image.data() + kBlock + 1672, &settings.timeStamp, 384);
  const auto project = dir / "old.zelo";
  ASSERT_TRUE(test::WriteFile(project, image));

  const std::string fromProject = Preview({"--project", project.string()});
  EXPECT_TRUE(fromProject == Preview({"--size", "6", "--date-pos", "20,30", "--time-pos", "40,150",
                                      "--tz", "none"}));
  EXPECT_TRUE(fromProject != Preview({"--size", "6"}));
}

TEST_F(CliSettings, ACustomFormatAfterAProjectIsRedrawnAsOftenAsItChanges) {
  // The window saved this date stamp with a custom format that shows no time, so the stamp is
  // drawn anew only when the date changes. Seconds given after it must be redrawn every second.
  const auto project = Project("dates.zelo", [](SettingsFileContents& c) {
    c.settings.dateStamp.customHasDate = 1;
    c.settings.dateStamp.customHasTime = 0;
  });
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  // The window's position and bit rate, which the project carries, in both runs.
  const std::vector<std::string> look = {
      "--no-time", "--size", "7", "--date-custom", "%S", "--date-pos", "64,64", "--bitrate", "25"};
  std::vector<std::string> withProject = {"stamp", "--project",          project.string(),
                                          "-o",    (dir / "a").string(), clip.string()};
  std::vector<std::string> without = {"stamp", "-o", (dir / "b").string(), clip.string()};
  withProject.insert(withProject.begin() + 3, look.begin(), look.end());
  without.insert(without.begin() + 1, look.begin(), look.end());
  ASSERT_EQ(Cli(withProject).exitCode, 0);
  ASSERT_EQ(Cli(without).exitCode, 0);
  const std::string hashes = FrameHashes(dir / "b" / "clip.mp4");
  int frames = 0;
  for (const std::string& line : test::Lines(hashes)) frames += line.rfind('#', 0) != 0;
  EXPECT_EQ(frames, 40) << hashes;
  EXPECT_EQ(FrameHashes(dir / "a" / "clip.mp4"), hashes);
}

TEST_F(CliSettings, AProjectsCustomFormatPassesTheOptionsRule) {
  // 14 characters that expand to far more than the stamp's 99 on every day.
  const std::string tooLong = "%c %c %c %c %c";
  const auto project = Project("crafted.zelo", [&](SettingsFileContents& c) {
    for (int group = 0; group < kDateFormatGroups; ++group) c.customFormats[group] = tooLong;
    c.settings.dateStamp.formatIndex = 0;
  });
  std::filesystem::create_directories(dir / "out");
  const std::string out = (dir / "out").string();
  CliResult run = Cli({"stamp", "--project", project.string(), "-o", out, clip.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.rfind("quarvix-cli stamp: --project: the custom date format \"" + tooLong +
                              "\" cannot be used: its text does not fit the stamp's 99 characters",
                          0),
            0u)
      << run.err;
  run = Cli({"stamp", "--date-custom", tooLong, "-o", out, clip.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.find("--date-custom: its text does not fit") != std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  // Only a format the stamps show is in the way.
  EXPECT_FALSE(Preview({"--project", project.string(), "--date-format", "1"}).empty());
}

TEST_F(CliSettings, AProjectKeepsItsBitRateOrItsChoiceToFollowTheSource) {
  const auto out = dir / "out";
  std::filesystem::create_directories(out);
  const struct {
    const char* name;
    bool follows;
  } kProjects[] = {{"fixed.zelo", false}, {"following.zelo", true}};
  for (const auto& p : kProjects) {
    SCOPED_TRACE(p.name);
    const auto project = Project(p.name, [&](SettingsFileContents& c) {
      c.settings.bitrateTenths = 40;
      SetBitrateFollowsSource(c.settings, p.follows);
    });
    const CliResult run =
        Cli({"stamp", "--project", project.string(), "-o", out.string(), clip.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("after the source's") != std::string::npos, p.follows) << run.err;
  }
}

TEST_F(CliSettings, AProjectThatCannotBeLoadedIsAnErrorWithItsReason) {
  std::ofstream(dir / "short.zelo") << "Zelo-1.3.0";
  std::filesystem::create_directories(dir / "folder.zelo");
  std::filesystem::create_directories(dir / "out");
  const struct {
    std::filesystem::path project;
    const char* reason;
  } cases[] = {
      {dir / "missing.zelo", "No such file or directory"},
      {dir / "short.zelo", "the file is shorter than 7820 bytes"},
      {dir / "folder.zelo", "Is a directory"},
      {clip, "not a settings file"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"stamp", "preview"}) {
      SCOPED_TRACE(c.project.string() + " " + command);
      const CliResult run = Cli({command, "--project", c.project.string(), "-o",
                                 (dir / "out" / "p.png").string(), clip.string()});
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.err, std::string("quarvix-cli ") + command + ": --project: cannot load '" +
                             c.project.string() + "': " + c.reason + "\n");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

}  // namespace
}  // namespace quarvix
