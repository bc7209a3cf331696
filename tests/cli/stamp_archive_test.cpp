// scripts/stamp-archive on a generated tree of three folders and eight short clips, two files at
// a time through GNU parallel: the output tree mirrors the source, the results are gathered, a
// run again does only what is left, Ctrl-C leaves nothing half-written, and a file that cannot
// be read fails with its reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "engine/provenance.h"
#include "media/finished_output.h"
#include "support/clip_generator.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class StampArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("parallel --version 2>/dev/null | grep -q '^GNU parallel'"), 0)
        << "GNU parallel is missing: scripts/bootstrap installs it";
    env.Set("QUARVIX_CLI", QUARVIX_CLI);
    const struct {
      const char* path;
      test::ClipOptions options;
    } clips[] = {
        {"cam/a.mp4", {.width = 160, .height = 120, .frames = 12, .audio = true}},
        {"cam/b.MOV", {.width = 120, .height = 160, .frames = 10, .mov = true}},
        {"cam/c.mp4", {.width = 176, .height = 144, .fpsNum = 30000, .fpsDen = 1001, .frames = 14}},
        {"phone/d.mov", {.width = 160, .height = 90, .frames = 9, .audio = true, .mov = true}},
        {"phone/e f.mp4", {.width = 96, .height = 96, .frames = 11}},
        {"phone/2021/g.mp4", {.width = 160, .height = 120, .frames = 8, .rotation = 90}},
        {"drone/h.mp4", {.width = 192, .height = 108, .frames = 13, .audio = true}},
        {"drone/i.mov", {.width = 160, .height = 120, .frames = 10, .mov = true}},
    };
    for (const auto& clip : clips) {
      const fs::path path = tree / clip.path;
      fs::create_directories(path.parent_path());
      std::string error;
      ASSERT_TRUE(test::GenerateClip(path, clip.options, &error)) << error;
      expected.push_back(fs::path(clip.path).replace_extension(".mp4").string());
    }
    std::sort(expected.begin(), expected.end());
    // Not a recording: left out.
    std::ofstream(tree / "cam" / "._a.mp4") << "resource fork";
  }

  test::SpawnOptions Script() const {
    test::SpawnOptions options;
    options.program = QUARVIX_STAMP_ARCHIVE;
    return options;
  }

  CliResult Archive(std::vector<std::string> args) {
    return test::RunCli(std::move(args), dir.path(), Script());
  }

  // The stamped videos under out/tree, as paths relative to it.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out / "tree"))
      if (entry.is_regular_file())
        names.push_back(fs::relative(entry.path(), out / "tree").string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> Results() const {
    return test::Lines(test::ReadAll(out / "results.jsonl"));
  }

  test::TempDir dir;
  fs::path tree = dir / "tree";
  fs::path out = dir / "out";
  test::ScopedEnvironment env;
  std::vector<std::string> expected;
};

TEST_F(StampArchive, MirrorsTheTreeGathersTheResultsAndRunsAgainOnlyWhatIsLeft) {
  // The output tree inside the source tree: its videos are no sources.
  out = tree / "stamped";
  // A "{}" in an option is no replacement string of GNU parallel's.
  const fs::path log = dir / "log {}.txt";
  CliResult run = Archive({"-j", "2", "-o", out.string(), tree.string(), "--", "--language", "12",
                           "--log", log.string()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Outputs(), expected);
  EXPECT_TRUE(Contains(test::ReadAll(log), "Input file:")) << "the option was changed on its way";
  std::vector<std::string> results = Results();
  ASSERT_EQ(results.size(), 8u) << test::ReadAll(out / "results.jsonl");
  for (const std::string& line : results) EXPECT_TRUE(Contains(line, "\"status\": \"stamped\""));
  EXPECT_TRUE(Contains(run.out, "8 files in ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "8 stamped, 0 skipped as already done, 0 failed.")) << run.out;
  EXPECT_TRUE(Contains(run.out, " frames per second over all.")) << run.out;
  EXPECT_TRUE(Contains(run.err, "[8/8] stamped ")) << run.err;
  EXPECT_TRUE(
      Contains(test::ReadAll(out / "stamp-archive.log"), "All files stamped successfully!"));

  // Again, "on another computer" (GNU parallel's ":" is this one): nothing is left to do.
  std::ofstream(dir / "hosts") << ":\n";
  run = Archive({"-j", "2", "--hosts", (dir / "hosts").string(), "-o", out.string(), tree.string(),
                 "--", "--language", "12"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "0 stamped, 8 skipped as already done, 0 failed.")) << run.out;
  EXPECT_EQ(Outputs(), expected);
  results = Results();
  ASSERT_EQ(results.size(), 8u);
  for (const std::string& line : results) EXPECT_TRUE(Contains(line, "\"status\": \"skipped\""));

  // A file that cannot be read fails with its reason.
  const fs::path broken = tree / "drone" / "broken.mp4";
  std::ofstream(broken) << "no video here";
  run = Archive({"-o", out.string(), tree.string(), "--", "--language", "12"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "9 files in ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "0 stamped, 8 skipped as already done, 1 failed.")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  failed: " + broken.string() + ": <" + broken.string() +
                                    "> is not MPEG4 format video file"))
      << run.out;
  EXPECT_EQ(Results().size(), 9u);
}

TEST_F(StampArchive, CtrlCLeavesNothingHalfWrittenAndTheNextRunDoesTheRest) {
  const pid_t pid =
      test::SpawnCli({"-j", "2", "-o", out.string(), tree.string()}, dir.path(), Script());
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!Contains(test::CliErrorsSoFar(dir.path()), "[1/8] ") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const CliResult stopped = test::WaitCli(pid, dir.path());
  EXPECT_EQ(stopped.exitCode, 128 + SIGINT) << stopped.out << stopped.err;
  EXPECT_TRUE(Contains(stopped.out, "Interrupted: run the same command again")) << stopped.out;

  // Every file in the tree is a whole, named output; nothing else is left.
  int whole = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "results.jsonl" || name == "stamp-archive.log") continue;
    EXPECT_TRUE(FinishedOutputTag(entry.path(), kSourceRecordKey).has_value()) << entry.path();
    ++whole;
  }
  EXPECT_GE(whole, 1);
  EXPECT_LT(whole, 8) << "the run was not stopped in the middle";
  // A file that ended just as the stop came may miss its line; a line never lacks its file.
  EXPECT_LE(static_cast<int>(Results().size()), whole);

  const CliResult rest = Archive({"-j", "2", "-o", out.string(), tree.string()});
  ASSERT_EQ(rest.exitCode, 0) << rest.out << rest.err;
  EXPECT_TRUE(Contains(rest.out, std::to_string(8 - whole) + " stamped, " + std::to_string(whole) +
                                     " skipped as already done, 0 failed."))
      << rest.out;
  EXPECT_EQ(Outputs(), expected);
}

}  // namespace
}  // namespace quarvix
