// quarvix-cli stamp and preview, run as the built program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "support/clip_generator.h"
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

TEST_F(CliStamp, CtrlCLetsTheCurrentFileEndAndStartsNoOther) {
  const auto first = Clip("first.mp4", {.width = 640, .height = 360, .frames = 600});
  const auto second = Clip("second.mp4", {.frames = 10});
  const pid_t pid = test::SpawnCli(
      {"stamp", "-o", (dir / "out").string(), first.string(), second.string()}, dir.path());
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Contains(test::CliOutputSoFar(dir.path()), "Input file") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const CliResult run = test::WaitCli(pid, dir.path());
  EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Stamping interrupted.")) << run.out;
  EXPECT_TRUE(Contains(run.out, "File stamp interrupted!"));
  EXPECT_FALSE(Contains(run.out, second.string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "second.mp4"));
}

TEST_F(CliStamp, PreviewDrawsTheStampsIntoTheUprightFrame) {
  const auto clip = Clip("turned.mov", {.width = 320, .height = 240, .frames = 12, .rotation = 90});
  const auto stamped = dir / "stamped.png";
  const auto plain = dir / "plain.png";
  CliResult run = Cli({"preview", clip.string(), "--frame", "5", "-o", stamped.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Turned upright: the 320x240 picture shows as 240x320.
  EXPECT_EQ(run.out, stamped.string() + ": frame 5, 240x320\n");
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
