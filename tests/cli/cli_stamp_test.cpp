// quarvix-cli stamp and preview, run as the built program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::CliResult;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliStamp : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir / "out"); }

  std::filesystem::path Clip(const std::string& name, const test::ClipSpec& clipSpec) {
    const auto path = dir / name;
    std::string error;
    EXPECT_TRUE(test::GenerateClip(path, clipSpec, &error)) << error;
    return path;
  }

  CliResult Cli(std::vector<std::string> args) { return test::RunCli(std::move(args), dir.path()); }

  test::TempDir dir;
};

TEST_F(CliStamp, StampsEveryFileAndTellsWhetherAllWorked) {
  const auto clip = Clip("clip.mp4", {.frames = 10, .audio = true});
  CliResult run = Cli({"stamp", "--language", "12", "--time-format", "3", "-o",
                       (dir / "out").string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "clip.mp4"));
  EXPECT_TRUE(Contains(run.out, "\tInput file:  " + clip.string())) << run.out;
  EXPECT_TRUE(Contains(run.out, "All files stamped successfully!"));

  const auto junk = dir / "junk.mp4";
  std::ofstream(junk) << "no video here";
  run = Cli({"stamp", "-o", (dir / "out").string(), junk.string(), clip.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, "<" + junk.string() + "> is not MPEG4 format video file"));
  EXPECT_TRUE(Contains(run.out, "1 out of 2 files stamped successfully, view log for detail."));
}

TEST_F(CliStamp, BadValuesAreUsageErrorsNamingTheOption) {
  const std::string out = (dir / "out").string();
  const std::string clip = "clip.mp4";  // never opened: the arguments are refused first
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"stamp", clip}, "missing -o DIR"},
      {{"stamp", "-o", out}, "missing FILE"},
      {{"stamp", "--frobnicate", "-o", out, clip}, "unknown option '--frobnicate'"},
      {{"stamp", "--language", "29", "-o", out, clip}, "--language"},
      {{"stamp", "--language", "1", "--date-format", "3", "-o", out, clip}, "--date-format"},
      {{"stamp", "--time-format", "15", "-o", out, clip}, "--time-format"},
      {{"stamp", "--date-pos", "10", "-o", out, clip}, "--date-pos"},
      {{"stamp", "--time-pos", "10,-1", "-o", out, clip}, "--time-pos"},
      {{"stamp", "--size", "8", "-o", out, clip}, "--size"},
      {{"stamp", "--bitrate", "1.9", "-o", out, clip}, "--bitrate"},
      {{"stamp", "--bitrate", "fast", "-o", out, clip}, "--bitrate"},
      {{"stamp", "--speed-up", "11", "-o", out, clip}, "--speed-up"},
      {{"stamp", "--rename", std::string(100, 'x'), "-o", out, clip}, "--rename"},
      {{"stamp", "--adjust", "0,0,0,0,0,60", "-o", out, clip}, "--adjust seconds"},
      {{"preview", clip}, "missing -o PNG"},
      {{"preview", "--frame", "-1", "-o", "p.png", clip}, "--frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "Usage: quarvix-cli " + c.args[0])) << run.err;
  }

  const CliResult missing = Cli({"stamp", "-o", (dir / "gone").string(), clip});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Contains(missing.err, "Output folder does not exist."));
}

TEST_F(CliStamp, AStopSignalAbandonsTheCurrentFileAndStartsNoOther) {
  const auto first = Clip("first.mp4", {.width = 640, .height = 360, .frames = 600});
  const auto second = Clip("second.mp4", {.frames = 10});
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t pid = test::SpawnCli(
        {"stamp", "-o", (dir / "out").string(), first.string(), second.string()}, dir.path());
    ASSERT_GT(pid, 0);
    // Stopped while its output is being written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::is_empty(dir / "out") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(pid, signal), 0);
    const CliResult run = test::WaitCli(pid, dir.path());
    EXPECT_EQ(run.exitCode, 128 + signal) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "Stamping interrupted.")) << run.out;
    EXPECT_TRUE(Contains(run.out, "File stamp interrupted!"));
    EXPECT_TRUE(Contains(run.out, "engine: removed the unfinished output")) << run.out;
    EXPECT_FALSE(Contains(run.out, second.string()));
    // Nothing of the first file is left, under any name.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  }
}

TEST_F(CliStamp, NoFileInTheOutputFolderIsEverWrittenOver) {
  const auto clip = Clip("clip.MOV", {.frames = 5, .mov = true});
  const auto victim = dir / "victim.txt";
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& out)> prepare;
    std::vector<std::string> options;
    const char* output;  // the name the stamped clip gets
  };
  const std::vector<Case> cases = {
      {"a file of the output's name",
       [&](const auto& out) { std::ofstream(out / "clip.mp4") << "keep"; },
       {},
       "clip-1.mp4"},
      {"a hard link of the output's name",
       [&](const auto& out) { std::filesystem::create_hard_link(victim, out / "clip.mp4"); },
       {},
       "clip-1.mp4"},
      {"a link of the output's name, with file times",
       [&](const auto& out) { std::filesystem::create_symlink(victim, out / "clip.mp4"); },
       {"--set-mtime"},
       "clip-1.mp4"},
      {"a link of the old temporary name",
       [&](const auto& out) { std::filesystem::create_symlink(victim, out / "tmpZeloout.mp4"); },
       {"--rename", "holiday"},
       "holiday.mp4"},
      {"a link of the renamed output's name",
       [&](const auto& out) { std::filesystem::create_symlink(victim, out / "holiday.mp4"); },
       {"--rename", "holiday"},
       "holiday-1.mp4"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim) << "precious";
    std::filesystem::last_write_time(victim, std::filesystem::file_time_type{});
    const auto out = dir / ("out" + std::to_string(n++));
    std::filesystem::create_directory(out);
    c.prepare(out);
    std::vector<std::string> args = {"stamp", "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(clip.string());
    const CliResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(test::ReadAll(victim), "precious");
    EXPECT_EQ(std::filesystem::last_write_time(victim), std::filesystem::file_time_type{});
    EXPECT_TRUE(Contains(run.out, "\tOutput file: " + (out / c.output).string())) << run.out;
    EXPECT_GT(std::filesystem::file_size(out / c.output), 1000u);
  }
  EXPECT_EQ(test::ReadAll(dir / "out0" / "clip.mp4"), "keep");
}

TEST_F(CliStamp, AnOutputNeverTakesTheNameOfAnInput) {
  std::filesystem::create_directories(dir / "cam");
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  const auto movieMov = Clip("cam/movie.mov", {.frames = 5, .mov = true});
  const auto movieMp4 = Clip("cam/movie.mp4", {.frames = 6});
  const std::string before = test::ReadAll(movieMp4);
  CliResult run =
      Cli({"stamp", "-o", (dir / "cam").string(), movieMov.string(), movieMp4.string()});
  // The .mov becomes movie-1.mp4; the .mp4 would be its own output and is skipped.
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(test::ReadAll(movieMp4), before);
  EXPECT_TRUE(Contains(run.out, "\tOutput file: " + (dir / "cam" / "movie-1.mp4").string()));
  EXPECT_TRUE(Contains(run.out, "Input file cannot be the same as output file."));

  // Two inputs of one name: two outputs.
  const auto first = Clip("a/clip.mp4", {.frames = 5});
  const auto second = Clip("b/clip.mp4", {.frames = 7});
  run = Cli({"stamp", "-o", (dir / "out").string(), first.string(), second.string()});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  test::MediaInfo info;
  std::string error;
  ASSERT_TRUE(test::InspectMedia(dir / "out" / "clip.mp4", info, false, error)) << error;
  EXPECT_EQ(info.videoPackets, 5);
  ASSERT_TRUE(test::InspectMedia(dir / "out" / "clip-1.mp4", info, false, error)) << error;
  EXPECT_EQ(info.videoPackets, 7);
}

TEST_F(CliStamp, ARenamePatternThatCannotNameAFile) {
  const auto clip = Clip("a_rather_long_name.mp4", {.frames = 5});
  const auto other = Clip("other.mp4", {.frames = 5});
  const std::string out = (dir / "out").string();
  // Refused before any work...
  CliResult run = Cli({"stamp", "--rename", "trip/@N", "-o", out, clip.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "--rename")) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  // ...or, when it fails at the end, the plain name, a failure, and the next file still runs.
  std::string tooLong;
  for (int i = 0; i < 40; ++i) tooLong += "@N";
  run = Cli({"stamp", "--rename", tooLong, "-o", out, clip.string(), other.string()});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_TRUE(Contains(run.out, "keeps its plain name")) << run.out;
  EXPECT_TRUE(Contains(run.out, "1 out of 2 files stamped successfully"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "a_rather_long_name.mp4"));
  std::string otherName;
  for (int i = 0; i < 40; ++i) otherName += "other";
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / (otherName + ".mp4")));
}

TEST_F(CliStamp, AClosedPipeOrAFileSizeLimitIsAnErrorNotADeath) {
  const auto clip = Clip("clip.mp4", {.frames = 5});
  const std::string out = (dir / "out").string();
  test::SpawnOptions closed;
  closed.closedStdout = true;
  CliResult run = test::RunCli({"stamp", "-o", out, clip.string()}, dir.path(), closed);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "clip.mp4"));

  run = test::RunCli({"timecodes", clip.string()}, dir.path(), closed);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "cannot write the output: Broken pipe")) << run.err;

  const auto big = Clip("big.mp4", {.width = 1280, .height = 720, .frames = 60});
  std::filesystem::remove(dir / "out" / "clip.mp4");
  test::SpawnOptions limited;
  limited.fileSizeLimit = 65536;
  run = test::RunCli({"stamp", "-o", out, big.string()}, dir.path(), limited);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "File too large")) << run.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST_F(CliStamp, AnOutputFolderDeletedWhileWritingIsAFailureWithAReason) {
  const auto clip = Clip("long.mp4", {.width = 640, .height = 360, .frames = 300});
  const pid_t pid =
      test::SpawnCli({"stamp", "-o", (dir / "out").string(), clip.string()}, dir.path());
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Contains(test::CliOutputSoFar(dir.path()), "Input file") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::filesystem::remove_all(dir / "out");
  const CliResult run = test::WaitCli(pid, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "No such file or directory")) << run.out;
  EXPECT_TRUE(Contains(run.out, "0 out of 1 files stamped successfully"));
}

TEST_F(CliStamp, NamesAfterADoubleDashAreFiles) {
  Clip("-dash.mp4", {.frames = 5});
  test::SpawnOptions inDir;
  inDir.workingDirectory = dir.path();
  const CliResult run = test::RunCli({"stamp", "-o", "out", "--", "-dash.mp4"}, dir.path(), inDir);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "-dash.mp4"));
}

TEST_F(CliStamp, PreviewDrawsTheStampsIntoTheUprightFrame) {
  const auto clip = Clip("turned.mov", {.width = 320, .height = 240, .frames = 12, .rotation = 90});
  const auto stamped = dir / "stamped.png";
  const auto plain = dir / "plain.png";
  CliResult run = Cli({"preview", clip.string(), "--frame", "5", "-o", stamped.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The output's picture (320x240 fitted into 1920x1080 is 1440x1080), turned upright.
  EXPECT_EQ(run.out, stamped.string() + ": frame 5, 1080x1440\n");
  run =
      Cli({"preview", clip.string(), "--frame=5", "--no-date", "--no-time", "-o", plain.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(test::ReadAll(stamped), test::ReadAll(plain));

  run = Cli({"preview", clip.string(), "--frame", "12", "-o", plain.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "Frame 12 is not in")) << run.err;
}

}  // namespace
}  // namespace quarvix
