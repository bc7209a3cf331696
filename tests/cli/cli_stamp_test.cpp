// quarvix-cli stamp and preview, run as the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "engine/preview_frame.h"
#include "pipeline/job_state.h"
#include "settings/job_description.h"
#include "settings/settings_file.h"
#include "stamp/format_tables.h"
#include "support/box_builder.h"
#include "support/clip_generator.h"
#include "support/media_inspector.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::CliResult;

// Substring check used for nearly every stderr, stdout and log assertion below.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Counts every occurrence of `part`, including overlapping ones, because each search resumes one
// byte after the last hit: "aa" occurs three times in "aaaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The value of `key` in a one-line JSON object, read loosely: a string's text with its escapes
// undone, or the bare token (a number, null). Empty when the key is missing.
std::string JsonField(const std::string& line, const std::string& key) {
  // The tag includes the space after the colon, so only output written as "key": value matches,
  // which is the form the --json lines are expected to have.
  const std::string tag = "\"" + key + "\": ";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return {};
  size_t i = at + tag.size();
  // A bare token runs up to the next comma or closing brace: from "code": null} this gives "null",
  // and from "frames read": 10, it gives "10".
  if (line[i] != '"') return line.substr(i, line.find_first_of(",}", i) - i);
  std::string value;
  // Walks the quoted text until the first quote that is not preceded by a backslash; running off
  // the end of the line also stops it.
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      value += line[i];
      continue;
    }
    const char c = line[++i];
    if (c == 'n')
      value += '\n';
    else if (c == 't')
      value += '\t';
    else if (c == 'r')
      value += '\r';
    else if (c == 'u')
      value += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16)), i += 4;
    else
      value += c;
  }
  // Only the characters between the quotes are returned, so a string "null" and the bare token
  // null read the same. This is why the checks compare against "null" in both cases.
  return value;
}

// Each test gets its own TempDir. Clips, logs and output folders live under it, and every helper
// passes that folder to the CLI runner. Tests that need several output folders make them beside
// the default "out".
class CliStamp : public ::testing::Test {
 protected:
  // The default output folder must exist before a run, because stamping into a missing folder is
  // refused with exit code 2, as checked at the end of the usage-error test.
  void SetUp() override { std::filesystem::create_directories(dir / "out"); }

  // Generates an H.264 clip under the temporary folder. A generator failure is a non-fatal
  // expectation that carries the generator's error text. The path is still returned, so the test
  // goes on and fails later where it uses the file.
  std::filesystem::path Clip(const std::string& name, const test::ClipOptions& clipOptions) {
    const auto path = dir / name;
    std::string error;
    EXPECT_TRUE(test::GenerateClip(path, clipOptions, &error)) << error;
    return path;
  }

  // Runs the built program to completion and returns its exit code, stdout and stderr.
  CliResult Cli(std::vector<std::string> args) { return test::RunCli(std::move(args), dir.path()); }

  // Waits until the program SpawnCli started has logged that it is `percent` % through `clip`:
  // its output is then open and being written. False when that does not come within a minute.
  bool WaitForProgress(const std::filesystem::path& clip, int percent) {
    // The progress line has the exact form "<clip path>: <percent> %", the same form the progress
    // test parses. The stderr collected so far is polled every 20 ms until the line appears.
    const std::string line = clip.string() + ": " + std::to_string(percent) + " %";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Contains(test::CliErrorsSoFar(dir.path()), line)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Runs the program, killed when it has not ended within `limit`: a hang fails the test
  // instead of stopping it.
  CliResult CliWithin(std::vector<std::string> args, std::chrono::seconds limit) {
    // The child is started without waiting. It is then polled until it ends or the deadline
    // passes, and only afterwards reaped through WaitCli.
    const pid_t pid = test::SpawnCli(std::move(args), dir.path());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      siginfo_t info{};
      // WNOHANG makes this a poll, and WNOWAIT leaves the ended child waitable, so WaitCli can
      // still collect its status. The si_pid check matters because, with WNOHANG and no ended
      // child, waitid returns 0 and leaves the zeroed info untouched.
      if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        // A run still going at the deadline is killed. WaitCli then reports it as killed, which
        // the log test reads as "it hung".
        kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reaps the child in both cases, so no zombie outlives the test.
    return test::WaitCli(pid, dir.path());
  }

  // A clip in another codec than H.264, by the ffmpeg program (the generator writes H.264 only).
  std::filesystem::path ForeignClip(const std::string& name, const std::string& codec) {
    // At 25 frames a second, 0.2 s gives a five-frame 176x144 clip. The output path is put in
    // single quotes so the shell passes it as one word.
    const auto path = dir / name;
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 0.2 -c:v " + codec + " '" +
        path.string() + "'";
    // std::system returns 0 only when the shell ran ffmpeg and ffmpeg exited with 0. Any other
    // result fails the test with the command shown.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Every path in a test lives under this folder.
  test::TempDir dir;
};

// A batch exits 0 only when every file was stamped, and 1 when any failed. The summary line on
// stderr says which.
TEST_F(CliStamp, StampsEveryFileAndTellsWhetherAllWorked) {
  // The clip carries an audio track as well as ten frames of video.
  const auto clip = Clip("clip.mp4", {.frames = 10, .audio = true});
  // Language 12 and time format 3 lie inside the accepted ranges 0..28 and 0..14 listed in the
  // usage-error cases.
  CliResult run = Cli({"stamp", "--language", "12", "--time-format", "3", "-o",
                       (dir / "out").string(), clip.string()});
  // Both streams are shown on failure, so a broken run can be diagnosed from the test output
  // alone.
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "clip.mp4"));
  // The log goes to stderr; stdout is kept for what a program reads (--json).
  EXPECT_TRUE(Contains(run.err, "\tInput file:  " + clip.string())) << run.err;
  EXPECT_TRUE(Contains(run.err, "All files stamped successfully!"));
  EXPECT_EQ(run.out, "");

  // The file has an .mp4 name but text content. It must fail on its own while the good clip after
  // it is still stamped.
  const auto junk = dir / "junk.mp4";
  std::ofstream(junk) << "no video here";
  // The junk file comes first, so the run must go on to the next input after a refused one for the
  // count to read 1 out of 2.
  run = Cli({"stamp", "-o", (dir / "out").string(), junk.string(), clip.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "<" + junk.string() + "> is not MPEG4 format video file"));
  // The closing line counts inputs, not successes alone, and points to the log for the failed one.
  EXPECT_TRUE(Contains(run.err, "1 out of 2 files stamped successfully, view log for detail."));
  EXPECT_EQ(run.out, "");
}

// Every argument problem is caught before any file is opened. Each gives exit code 2, a first line
// naming the subcommand and the option, and a second line with the help hint.
TEST_F(CliStamp, BadValuesAreOneLineUsageErrorsNamingTheOptionAndItsRange) {
  const std::string out = (dir / "out").string();
  const std::string clip = "clip.mp4";  // never opened: the arguments are refused first
  // "%A" repeated eleven times with spaces between: the weekday names this expands to are too long
  // for 99 characters in any language.
  std::string elevenWeekdays = "%A";
  // Ten more copies after the first make eleven in all.
  for (int i = 0; i < 10; ++i) elevenWeekdays += " %A";
  // Nine weekday names fit in English, and in Russian on a Friday ("Пятница"), but not on a
  // Sunday ("Воскресенье"): every day counts, in the language given after the format.
  const std::string nineWeekdays = "%A %A %A %A %A %A %A %A %A";
  // Each case holds the arguments and a fragment the first stderr line must contain. Some cases
  // give only the option name, where the wording after it is left open.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"stamp", clip}, "missing -o DIR"},
      {{"stamp", "-o", out}, "missing FILE"},
      {{"stamp", "--frobnicate", "-o", out, clip}, "unknown option '--frobnicate'"},
      {{"stamp", "--language", "29", "-o", out, clip},
       "--language: expected an integer in 0..28, got '29'"},
      {{"stamp", "--language", "1", "--date-format", "3", "-o", out, clip},
       "--date-format: expected 0..2 for language 1 (Chinese), got 3"},
      {{"stamp", "--time-format", "15", "-o", out, clip},
       "--time-format: expected an integer in 0..14"},
      {{"stamp", "--date-pos", "10", "-o", out, clip},
       "--date-pos: expected X,Y with each in 0..4095"},
      {{"stamp", "--time-pos", "10,-1", "-o", out, clip},
       "--time-pos: expected an integer in 0..4095"},
      {{"stamp", "--size", "8", "-o", out, clip}, "--size: expected an integer in 0..7"},
      {{"stamp", "--bitrate", "1.9", "-o", out, clip}, "--bitrate: expected Mbps in 2.0..150.0"},
      {{"stamp", "--bitrate", "fast", "-o", out, clip}, "--bitrate"},
      {{"stamp", "--speed-up", "11", "-o", out, clip}, "--speed-up: expected an integer in 2..10"},
      {{"stamp", "--rename", std::string(100, 'x'), "-o", out, clip},
       "--rename: the pattern must have 1..99"},
      {{"stamp", "--adjust", "0,0,0,0,0,60", "-o", out, clip},
       "--adjust seconds: expected an integer in -59..59"},
      {{"stamp", "--date-custom", std::string(100, 'x'), "-o", out, clip},
       "--date-custom: the format has 100 characters; at most 99 fit"},
      {{"stamp", "--time-custom", elevenWeekdays, "-o", out, clip},
       "--time-custom: its text does not fit the stamp's 99 characters"},
      {{"stamp", "--date-custom", nineWeekdays, "--language", "23", "-o", out, clip},
       "--date-custom: its text does not fit"},
      {{"preview", "--time-custom", "%10000Y", "-o", "p.png", clip},
       "--time-custom: its text does not fit"},
      {{"preview", "--date-custom", "\xff%Y", "-o", "p.png", clip},
       "--date-custom: the format is not valid UTF-8"},
      {{"preview", "--date-custom", "", "-o", "p.png", clip}, "--date-custom: the format is empty"},
      {{"stamp", "-o", out, clip, "--log"}, "--log: missing value"},
      {{"stamp", "-o", out, clip, "--project"}, "--project: missing value"},
      {{"preview", clip}, "missing -o PNG"},
      {{"preview", "--frame", "-1", "-o", "p.png", clip},
       "--frame: expected an integer in 0..2147483647"},
      // What only a batch uses is no option of preview.
      {{"preview", "--rename", "x", "-o", "p.png", clip}, "unknown option '--rename'"},
      {{"preview", "--json", "-o", "p.png", clip}, "unknown option '--json'"},
  };
  // The same clip name and output folder serve every case, because none of them gets as far as
  // opening a file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 2);
    // Exactly two lines of stderr: the one-line error, then the help hint.
    const auto lines = test::Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    // rfind with position 0 is a prefix test. The line must begin with "quarvix-cli " plus the
    // subcommand the case ran, for example "quarvix-cli preview: ".
    EXPECT_EQ(lines[0].rfind("quarvix-cli " + c.args[0] + ": ", 0), 0u) << lines[0];
    EXPECT_TRUE(Contains(lines[0], c.says)) << lines[0];
    // The hint names the same subcommand, so stamp and preview errors each point to their own
    // help.
    EXPECT_EQ(lines[1], "Try 'quarvix-cli " + c.args[0] + " --help' for more information.");
    EXPECT_EQ(run.out, "");
  }
  // No preview case was allowed to write its PNG, even though each one names p.png as its output.
  EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));

  // A missing output folder is also exit code 2, but its message is checked only for the text, not
  // for the two-line usage form.
  const CliResult missing = Cli({"stamp", "-o", (dir / "gone").string(), clip});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(Contains(missing.err, "Output folder does not exist."));
}

// A stop signal during the first of two files ends the run with 128 plus the signal number,
// removes the partial output, and never starts the second file.
TEST_F(CliStamp, AStopSignalAbandonsTheCurrentFileAndStartsNoOther) {
  // 600 frames at 640x360 make the first file slow enough to be caught while its output is being
  // written.
  const auto first = Clip("first.mp4", {.width = 640, .height = 360, .frames = 600});
  const auto second = Clip("second.mp4", {.frames = 10});
  // Each signal runs against the same output folder, which is possible only because every
  // interrupted run must leave that folder empty.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const pid_t pid = test::SpawnCli(
        {"stamp", "--json", "-o", (dir / "out").string(), first.string(), second.string()},
        dir.path());
    ASSERT_GT(pid, 0);
    // Stopped while its output is being written.
    const bool writing = WaitForProgress(first, 10);
    ASSERT_EQ(kill(pid, signal), 0);
    ASSERT_TRUE(writing) << test::CliErrorsSoFar(dir.path());
    const CliResult run = test::WaitCli(pid, dir.path());
    // For example, SIGTERM (15) must give exit code 143 and SIGINT (2) must give 130.
    EXPECT_EQ(run.exitCode, 128 + signal) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "Stamping interrupted.")) << run.err;
    EXPECT_TRUE(Contains(run.err, "File stamp interrupted!"));
    EXPECT_TRUE(Contains(run.err, "engine: removed the unfinished output")) << run.err;
    // The second input's path never appears on stderr, so no work on it was started or logged.
    EXPECT_FALSE(Contains(run.err, second.string()));
    // --json writes one line per input handled, so a single line shows that only the first file
    // got a result.
    EXPECT_EQ(test::Lines(run.out).size(), 1u) << run.out;
    // JsonField unquotes the value, so the status compares as plain text.
    EXPECT_EQ(JsonField(run.out, "status"), "interrupted");
    EXPECT_EQ(JsonField(run.out, "code"), "stopped");
    // Nothing of the first file is left, under any name.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  }
}

// Whatever already sits in the output folder under a wanted name, whether a file, a hard link or a
// symbolic link, is left untouched, and the stamped clip takes another name instead.
TEST_F(CliStamp, NoFileInTheOutputFolderIsEverWrittenOver) {
  // An upper-case .MOV input whose output is named with .mp4, so the output name differs from the
  // input's.
  const auto clip = Clip("clip.MOV", {.frames = 5, .mov = true});
  const auto victim = dir / "victim.txt";
  // Each case describes what is placed in a fresh output folder, any extra options, and the file
  // name the stamped clip must get.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& out)> prepare;
    std::vector<std::string> options;
    const char* output;  // the name the stamped clip gets
  };
  // Writing through a hard link or symbolic link would change victim.txt. With --set-mtime,
  // setting file times through a link would change its modification time. Both are checked after
  // each run.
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
  // A counter that gives each case its own folder, out0, out1 and so on, so no case sees another's
  // files.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // victim.txt is reset for every case, so a change made in one case cannot hide behind the
    // next.
    std::ofstream(victim) << "precious";
    // The victim's modification time is set to the file clock's zero value, so any time set
    // through a link shows up as a difference.
    std::filesystem::last_write_time(victim, std::filesystem::file_time_type{});
    const auto out = dir / ("out" + std::to_string(n++));
    std::filesystem::create_directory(out);
    c.prepare(out);
    // The options go before the input path, the order every run here uses.
    std::vector<std::string> args = {"stamp", "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(clip.string());
    const CliResult run = Cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(test::ReadAll(victim), "precious");
    EXPECT_EQ(std::filesystem::last_write_time(victim), std::filesystem::file_time_type{});
    // The log names the output's final path. The single space after "Output file:" lines it up
    // with "Input file:  ", which has two.
    EXPECT_TRUE(Contains(run.err, "\tOutput file: " + (out / c.output).string())) << run.err;
    // More than 1000 bytes shows a real video was written under that name, not an empty
    // placeholder.
    EXPECT_GT(std::filesystem::file_size(out / c.output), 1000u);
  }
  // The first case's plain file keeps its content after the clip was stamped beside it as
  // clip-1.mp4.
  EXPECT_EQ(test::ReadAll(dir / "out0" / "clip.mp4"), "keep");
}

// Whether files in `folder` can carry extended attributes (the temporary outputs' mark).
bool FolderTakesMarks(const std::filesystem::path& folder) {
  // Writes a throwaway file and tries to set a user extended attribute on it. The probe is removed
  // whether or not that worked.
  const auto probe = folder / "mark-probe";
  std::ofstream(probe) << "x";
  // setxattr returns 0 on success, so this is true only when the folder's file system accepts user
  // attributes.
  const bool marks = ::setxattr(probe.c_str(), "user.quarvix.probe", "1", 1, 0) == 0;
  std::filesystem::remove(probe);
  return marks;
}

// A run removes only the unfinished outputs of earlier runs that it can recognise, and leaves
// inputs and other programs' files of the same name shape alone.
TEST_F(CliStamp, OnlyItsOwnLeftoversAreRemoved) {
  const auto out = dir / "out";
  // A killed run leaves its unfinished output behind.
  const auto slow = Clip("slow.mp4", {.width = 640, .height = 360, .frames = 600});
  const pid_t pid = test::SpawnCli({"stamp", "-o", out.string(), slow.string()}, dir.path());
  ASSERT_GT(pid, 0);
  const bool writing = WaitForProgress(slow, 10);
  // SIGKILL cannot be caught, so the program gets no chance to remove its unfinished output.
  // Exactly one such file is expected to remain.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // The exit status is ignored: the process only has to be reaped before the folder is listed.
  test::WaitCli(pid, dir.path());
  ASSERT_TRUE(writing) << test::CliErrorsSoFar(dir.path());
  // Whatever remains is taken as the leftover whose removal is checked later.
  const std::filesystem::directory_iterator listing(out);
  const std::vector<std::filesystem::path> left(begin(listing), end(listing));
  ASSERT_EQ(left.size(), 1u);

  // Files of that shape of name that are no leftovers: an input, and another program's file.
  const auto input = Clip("out/tmpZeloout-Holida.mp4", {.frames = 5});
  const std::string inputBytes = test::ReadAll(input);
  // A file of the same name shape that no run wrote and that carries no mark.
  std::ofstream(out / "tmpZeloout-Beside.mp4") << "another program's";
  // Renaming to "holiday" keeps the output from taking the input's own name in the same folder.
  CliResult run = Cli({"stamp", "--rename", "holiday", "-o", out.string(), input.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(test::ReadAll(input), inputBytes);
  EXPECT_EQ(test::ReadAll(out / "tmpZeloout-Beside.mp4"), "another program's");
  EXPECT_TRUE(std::filesystem::exists(out / "holiday.mp4"));
  // Recognising a leftover depends on the folder holding extended attributes. Where it does, the
  // killed run's file is removed and logged. Where it does not, nothing at all is removed.
  const bool marks = FolderTakesMarks(out);
  if (marks) {
    EXPECT_TRUE(Contains(run.err, "engine: removed " + left[0].string())) << run.err;
    EXPECT_FALSE(std::filesystem::exists(left[0]));
  } else {
    EXPECT_FALSE(Contains(run.err, "engine: removed")) << "no mark, nothing removed";
  }

  // A pattern that gives a temporary output's name: the output gets another name, so that the
  // next run into the folder leaves it alone.
  const auto clip = Clip("050505.mp4", {.frames = 5});
  // With this clip, @N yields 050505, so the pattern would give tmpZeloout-050505.mp4. The
  // expected output is tmpZeloout-050505-1.mp4 instead.
  run = Cli({"stamp", "--rename", "tmpZeloout-@N", "-o", out.string(), clip.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto renamed = out / "tmpZeloout-050505-1.mp4";
  EXPECT_TRUE(Contains(run.err, "\tOutput file: " + renamed.string())) << run.err;
  // A plain run into the same folder writes 050505.mp4. It must neither remove the renamed output
  // nor the earlier holiday.mp4.
  run = Cli({"stamp", "-o", out.string(), clip.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(Contains(run.err, "engine: removed")) << run.err;
  EXPECT_TRUE(std::filesystem::exists(renamed));
  EXPECT_TRUE(std::filesystem::exists(out / "holiday.mp4"));
  // The skip comes after all checks, so their failures still count, and a folder without marks is
  // reported as only partly checked.
  if (!marks)
    GTEST_SKIP() << "no extended attributes in " << out
                 << ": only checked that a leftover without a mark is kept";
}

// Stamping a name that is already at the length limit a second time cuts the name to make room for
// the number suffix, rather than failing.
TEST_F(CliStamp, ALongNameStampedTwiceIsShortenedNotThrownAway) {
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "\u00e9";
  stem += "x";  // 251 bytes: with ".mp4" the longest name there is
  const auto clip = Clip(stem + ".mp4", {.frames = 5});
  const auto out = dir / "out";
  CliResult run = Cli({"stamp", "-o", out.string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string first = test::ReadAll(out / (stem + ".mp4"));
  ASSERT_FALSE(first.empty());

  // --again stamps the clip anew even though the folder already holds its output made with the
  // same settings.
  run = Cli({"stamp", "--again", "-o", out.string(), clip.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // "-1" needs two more bytes than the name has; the cut falls between two letters.
  const auto second = out / (stem.substr(0, 248) + "-1.mp4");
  const size_t note =
      run.err.find("engine: the output of <" + clip.string() + "> is to be named " +
                   second.filename().string() + ": its full name would be longer than 255 bytes.");
  EXPECT_NE(note, std::string::npos) << run.err;
  // The note must come earlier on stderr than the first "Input file:" line.
  EXPECT_LT(note, run.err.find("\tInput file:")) << "said before any work";
  EXPECT_TRUE(Contains(run.err, "\tOutput file: " + second.string())) << run.err;
  EXPECT_GT(std::filesystem::file_size(second), 1000u);
  // The first output keeps its content: the new one did not replace it.
  EXPECT_EQ(test::ReadAll(out / (stem + ".mp4")), first);
}

// Each unusable or damaged input is refused with a reason that names the actual problem, and that
// reason reaches --json, stderr and the log alike.
TEST_F(CliStamp, EachRefusalSaysWhatIsTrue) {
  // A folder given an .mp4 name, used as one of the inputs.
  std::filesystem::create_directories(dir / "trip.mp4");
  // A minimal movie whose media header is replaced by one built from zeros. It is expected to be
  // reported as giving its video no time scale.
  test::Box untimed = test::MinimalMovie();
  untimed.Child("moov/trak/mdia").Replace("mdhd", test::Mdhd(0, 0));
  ASSERT_TRUE(test::WriteFile(dir / "untimed.mp4", untimed));
  // Each case holds the input, a fragment of its reason, and the JSON code it must get.
  const struct {
    std::filesystem::path input;
    std::string says;
    const char* code;
  } cases[] = {
      {ForeignClip("part2.mp4", "mpeg4"),
       "part2.mp4 uses MPEG-4 Part 2 video, which cannot be stamped.", "unusable input"},
      {ForeignClip("h263.3gp", "h263"), "h263.3gp uses H.263 video, which cannot be stamped.",
       "unusable input"},
      {ForeignClip("mjpeg.mov", "mjpeg"),
       "mjpeg.mov uses Motion JPEG video, which cannot be stamped.", "unusable input"},
      {ForeignClip("mpeg2.mp4", "mpeg2video"),
       "mpeg2.mp4 uses MPEG-2 video, which cannot be stamped.", "unusable input"},
      {dir / "trip.mp4", "<" + (dir / "trip.mp4").string() + "> is a folder, not a video file.",
       "unusable input"},
      {dir / "untimed.mp4", "untimed.mp4 gives its video no time scale", "damaged input"},
      // Wider than 4096 and fewer pixels fit (16000 x 552 does); this one has too many. Without a
      // recording time the reason is still the size, not the note about the time.
      {Clip("wide.mp4", {.width = 8200, .height = 1100, .frames = 1, .creationTime = std::nullopt}),
       "The video is 8200 x 1100 pixels; pictures of more than 8847360 pixels (4096 x 2160, in "
       "any shape) cannot be stamped.",
       "unusable input"},
  };
  // The reasons are also checked in a --log file.
  const auto log = dir / "run.log";
  // All inputs go into one run in case order, so the i-th JSON line belongs to the i-th case.
  std::vector<std::string> args = {"stamp",      "--json", "--log",
                                   log.string(), "-o",     (dir / "out").string()};
  for (const auto& c : cases) args.push_back(c.input.string());
  const CliResult run = Cli(args);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const auto lines = test::Lines(run.out);
  // One JSON line per input, every refused one included.
  ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].input.filename().string());
    EXPECT_EQ(JsonField(lines[i], "status"), "failed");
    EXPECT_EQ(JsonField(lines[i], "code"), cases[i].code);
    EXPECT_TRUE(Contains(JsonField(lines[i], "reason"), cases[i].says)) << lines[i];
    // Each reason also appears in the log file.
    EXPECT_TRUE(Contains(test::ReadAll(log), cases[i].says));
  }
  // No stderr line is tagged "ERROR:".
  EXPECT_FALSE(Contains(run.err, "ERROR:")) << run.err;
  // No raw failure number reaches the user.
  for (const std::string& text : {run.err, run.out, test::ReadAll(log)})
    EXPECT_FALSE(Contains(text, "0x8")) << text;
  // No refused input left anything in the output folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));

  // /dev/null exists but is no folder. This is an argument error with exit code 2, not a per-file
  // failure.
  const CliResult nowhere = Cli({"stamp", "-o", "/dev/null", cases[0].input.string()});
  EXPECT_EQ(nowhere.exitCode, 2);
  EXPECT_TRUE(Contains(nowhere.err, "The output folder </dev/null> is not a folder."))
      << nowhere.err;
}

// An output name never falls on an input file: such an input is either given another output name
// or skipped.
TEST_F(CliStamp, AnOutputNeverTakesTheNameOfAnInput) {
  std::filesystem::create_directories(dir / "cam");
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  const auto movieMov = Clip("cam/movie.mov", {.frames = 5, .mov = true});
  const auto movieMp4 = Clip("cam/movie.mp4", {.frames = 6});
  const std::string before = test::ReadAll(movieMp4);
  // The output folder is the inputs' own folder.
  CliResult run =
      Cli({"stamp", "-o", (dir / "cam").string(), movieMov.string(), movieMp4.string()});
  // The .mov becomes movie-1.mp4; the .mp4 would be its own output and is skipped.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The skipped input's bytes are unchanged.
  EXPECT_EQ(test::ReadAll(movieMp4), before);
  EXPECT_TRUE(Contains(run.err, "\tOutput file: " + (dir / "cam" / "movie-1.mp4").string()));
  EXPECT_TRUE(Contains(run.err, "Input file cannot be the same as output file."));

  // Two inputs of one name: two outputs.
  const auto first = Clip("a/clip.mp4", {.frames = 5});
  const auto second = Clip("b/clip.mp4", {.frames = 7});
  run = Cli({"stamp", "-o", (dir / "out").string(), first.string(), second.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  test::MediaInfo info;
  std::string error;
  // The packet counts show which input went where: the first (5 frames) became clip.mp4, the
  // second (7) became clip-1.mp4.
  ASSERT_TRUE(test::InspectMedia(dir / "out" / "clip.mp4", info, false, error)) << error;
  EXPECT_EQ(info.videoPackets, 5);
  ASSERT_TRUE(test::InspectMedia(dir / "out" / "clip-1.mp4", info, false, error)) << error;
  EXPECT_EQ(info.videoPackets, 7);
}

// A rename pattern that cannot name a file is refused before any work when it can be checked up
// front. When it only fails for a given input, that file keeps its plain name and counts as a
// failure.
TEST_F(CliStamp, ARenamePatternThatCannotNameAFile) {
  const auto clip = Clip("a_rather_long_name.mp4", {.frames = 5});
  const auto other = Clip("other.mp4", {.frames = 5});
  const std::string out = (dir / "out").string();
  // Refused before any work...
  CliResult run = Cli({"stamp", "--rename", "trip/@N", "-o", out, clip.string()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "--rename")) << run.err;
  // Nothing was written before the refusal.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  // ...or, when it fails at the end (an input whose name is "."), the plain name, a failure,
  // and the next file still runs.
  const auto dot = Clip("..mp4", {.frames = 5});
  run = Cli({"stamp", "--rename", "@N", "-o", out, dot.string(), other.string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "keeps its plain name")) << run.err;
  EXPECT_TRUE(Contains(run.err, "1 out of 2 files stamped successfully"));
  // The "." input was still written under its plain name, even though it was counted as a failure.
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "..mp4"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "other.mp4"));
  // A name too long for the file system is shortened, the input's name in it first.
  std::string tooLong;
  for (int i = 0; i < 40; ++i) tooLong += "@N";
  run = Cli({"stamp", "--rename", tooLong, "-o", out, clip.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "a name longer than 255 bytes; it is shortened to fit."))
      << run.err;
  std::string shortened;
  // 40 copies of 6 bytes make 240, plus ".mp4" gives 244, which fits. Seven bytes each would give
  // 284, which does not, so each copy of the name is cut to "a_rath".
  for (int i = 0; i < 40; ++i) shortened += "a_rath";
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / (shortened + ".mp4"))) << run.err;
}

// A closed stdout or a file size limit must end as exit code 1 with a message, never as death by a
// signal.
TEST_F(CliStamp, AClosedPipeOrAFileSizeLimitIsAnErrorNotADeath) {
  const auto clip = Clip("clip.mp4", {.frames = 5});
  const std::string out = (dir / "out").string();
  // The run's stdout is closed, so any write to it fails.
  test::SpawnOptions closed;
  closed.closedStdout = true;
  // Without --json nothing goes to stdout, so a closed stdout changes nothing and the run exits 0.
  CliResult run = test::RunCli({"stamp", "-o", out, clip.string()}, dir.path(), closed);
  // killedBy 0 means the process was not ended by a signal such as SIGPIPE.
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "clip.mp4"));

  // What was to be read goes nowhere: the files are stamped, but the run says so.
  std::filesystem::remove(dir / "out" / "clip.mp4");
  // With --json, writing the result line to the closed stdout fails with EPIPE ("Broken pipe").
  // The run turns that into exit code 1 after the file is already stamped.
  run = test::RunCli({"stamp", "--json", "-o", out, clip.string()}, dir.path(), closed);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "quarvix-cli stamp: cannot write the output: Broken pipe"))
      << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "clip.mp4"));

  // The timecodes subcommand writes to stdout too, and handles a closed stdout the same way.
  run = test::RunCli({"timecodes", clip.string()}, dir.path(), closed);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "cannot write the output: Broken pipe")) << run.err;

  // A 1280x720 clip of 60 frames gives an output larger than the 64 KiB limit set below.
  const auto big = Clip("big.mp4", {.width = 1280, .height = 720, .frames = 60});
  std::filesystem::remove(dir / "out" / "clip.mp4");
  test::SpawnOptions limited;
  limited.fileSizeLimit = 65536;
  // A write beyond the limit fails with "File too large" (EFBIG). The run treats that as a failed
  // file, not a death.
  run = test::RunCli({"stamp", "-o", out, big.string()}, dir.path(), limited);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "File too large")) << run.err;
  // The partial output was removed after the failure.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// A disk that fills up while the output is written: the file fails as "no space", with the
// system's reason, and leaves nothing on the disk. The disk is a 64 KiB tmpfs mounted in a mount
// namespace of the child's own, so nothing outside the test sees it.
TEST_F(CliStamp, AFullDiskIsNoSpaceAndLeavesNothingOnIt) {
  // unshare -m needs the right to create a mount namespace. Where this probe fails, the test is
  // skipped rather than failed.
  if (std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no private mount namespace here (it needs root): a full disk is not tried";
  const auto big = Clip("big.mp4", {.width = 1280, .height = 720, .frames = 60});
  // The mount point for the small tmpfs.
  const auto disk = dir / "disk";
  std::filesystem::create_directories(disk);
  // The script reports what the run left on the disk before the namespace goes away.
  const std::string script =
      "mount -t tmpfs -o size=64k quarvix-full \"$1\" || exit 99; \"$2\" stamp --json -o "
      "\"$1\" \"$3\"; code=$?; echo \"left on the disk: $(ls -A \"$1\" | wc -l)\" >&2; exit $code";
  test::SpawnOptions inNamespace;
  // The spawned program is unshare. Its arguments become -m sh -c <script>, with "sh" filling $0
  // and the three paths filling $1..$3.
  inNamespace.program = "/usr/bin/unshare";
  const CliResult run =
      test::RunCli({"-m", "sh", "-c", script, "sh", disk.string(), QUARVIX_CLI, big.string()},
                   dir.path(), inNamespace);
  // 99 can only come from the mount line, so it is told apart from the program's own exit codes.
  ASSERT_NE(run.exitCode, 99) << "the tmpfs was not mounted\n" << run.err;
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
  EXPECT_TRUE(Contains(run.err, "0 out of 1 files stamped successfully")) << run.err;
  EXPECT_TRUE(Contains(run.err, "left on the disk: 0")) << run.err;
  // The JSON code for a full disk is "no space".
  EXPECT_EQ(JsonField(run.out, "code"), "no space") << run.out;
  EXPECT_TRUE(Contains(JsonField(run.out, "reason"), "No space left on device")) << run.out;
}

// Removing the output folder while the file is being written ends that file as "cannot write",
// with the system's reason.
TEST_F(CliStamp, AnOutputFolderDeletedWhileWritingIsAFailureWithAReason) {
  // 300 frames at 640x360 keep the run busy long enough for the folder to be removed mid-write.
  const auto clip = Clip("long.mp4", {.width = 640, .height = 360, .frames = 300});
  const pid_t pid =
      test::SpawnCli({"stamp", "--json", "-o", (dir / "out").string(), clip.string()}, dir.path());
  ASSERT_GT(pid, 0);
  const bool writing = WaitForProgress(clip, 10);
  // The folder and everything in it are removed while the program still has its output open.
  std::filesystem::remove_all(dir / "out");
  // EXPECT rather than ASSERT, so the child is still reaped when the wait timed out.
  EXPECT_TRUE(writing) << test::CliErrorsSoFar(dir.path());
  const CliResult run = test::WaitCli(pid, dir.path());
  // A per-file failure, so exit code 1, not an argument error.
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "No such file or directory")) << run.err;
  EXPECT_TRUE(Contains(run.err, "0 out of 1 files stamped successfully"));
  EXPECT_EQ(JsonField(run.out, "code"), "cannot write") << run.out;
  EXPECT_TRUE(Contains(JsonField(run.out, "reason"), "No such file or directory")) << run.out;
}

// After "--", an argument that starts with a dash is taken as an input file, not an option.
TEST_F(CliStamp, NamesAfterADoubleDashAreFiles) {
  Clip("-dash.mp4", {.frames = 5});
  test::SpawnOptions inDir;
  // The program runs inside the temporary folder, so the relative "out" and "-dash.mp4" resolve
  // there.
  inDir.workingDirectory = dir.path();
  const CliResult run = test::RunCli({"stamp", "-o", "out", "--", "-dash.mp4"}, dir.path(), inDir);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "-dash.mp4"));
}

// When stderr is no terminal, progress is written as whole lines at each tenth instead of being
// redrawn with carriage returns.
TEST_F(CliStamp, ProgressIsALinePerTenthWhenStderrIsNoTerminal) {
  const auto first = Clip("first.mp4", {.frames = 40});
  const auto second = Clip("second.mp4", {.frames = 30});
  const CliResult run =
      Cli({"stamp", "--size", "7", "-o", (dir / "out").string(), first.string(), second.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // No carriage return anywhere means no line was redrawn in place.
  EXPECT_FALSE(Contains(run.err, "\r"));
  for (const auto& clip : {first, second}) {
    SCOPED_TRACE(clip.string());
    const std::string prefix = clip.string() + ": ";
    std::vector<int> tenths;
    for (const std::string& line : test::Lines(run.err)) {
      // Only this clip's progress lines count: each starts with its path and ": ".
      if (line.rfind(prefix, 0) != 0) continue;
      // atoi reads the number right after the prefix.
      const int percent = std::atoi(line.c_str() + prefix.size());
      // The line must be exactly prefix, number and " %", for example "…/first.mp4: 30 %".
      EXPECT_EQ(line, prefix + std::to_string(percent) + " %");
      // Each percent is a multiple of ten and larger than the one before, so no tenth is repeated.
      EXPECT_EQ(percent % 10, 0) << line;
      if (!tenths.empty()) {
        EXPECT_GT(percent, tenths.back()) << line;
      }
      tenths.push_back(percent);
    }
    // At least two lines and at most ten, because 10 to 100 in tens is ten lines, and the last one
    // must be 100.
    ASSERT_GE(tenths.size(), 2u) << run.err;
    EXPECT_LE(tenths.size(), 10u);
    EXPECT_EQ(tenths.back(), 100);
  }
}

// Which lines reach stderr and the --log file: the default shows notes, warnings and errors;
// --quiet errors and the closing message only, and no progress; --verbose the debug lines too.
// The --log file never holds less than the default.
TEST_F(CliStamp, QuietAndVerboseChooseWhatStderrShows) {
  // The clip has no recording time, which produces the warning text checked below.
  const auto clip = Clip("clip.mp4", {.frames = 10, .creationTime = std::nullopt});
  const auto junk = dir / "junk.mp4";
  std::ofstream(junk) << "no video here";
  const std::string note = clip.string() + " has no recording time";  // a warning
  const std::string error = "<" + junk.string() + "> is not MPEG4 format video file";
  // Text that is expected to appear only in debug lines.
  const std::string debug = "frames read; ";
  const std::string closing = "1 out of 2 files stamped successfully, view log for detail.";
  // For each verbosity option: whether stderr shows the input line, the warning, the progress
  // line, and the debug line.
  const struct {
    std::vector<std::string> options;
    bool input, warning, progress, debugLine;
  } cases[] = {
      {{}, true, true, true, false},
      {{"--quiet"}, false, false, false, false},
      {{"--verbose"}, true, true, true, true},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    // Each run gets a fresh log file, so what one run logged cannot satisfy the next.
    const auto log = dir / ("run" + std::to_string(++runs) + ".log");
    std::vector<std::string> args = {"stamp", "--log", log.string(), "-o", (dir / "out").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(junk.string());
    args.push_back(clip.string());
    const CliResult run = Cli(args);
    // The junk input fails in every mode, so the exit code is 1 and the error and closing line
    // show even with --quiet.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, error)) << run.err;
    EXPECT_TRUE(Contains(run.err, closing)) << run.err;
    EXPECT_EQ(Contains(run.err, "\tInput file:  "), c.input) << run.err;
    EXPECT_EQ(Contains(run.err, note), c.warning) << run.err;
    EXPECT_EQ(Contains(run.err, clip.string() + ": 100 %"), c.progress) << run.err;
    EXPECT_EQ(Contains(run.err, debug), c.debugLine) << run.err;
    // The file keeps each line's level, as the window's Zelo.log does.
    const std::string logged = test::ReadAll(log);
    EXPECT_TRUE(Contains(logged, "error: " + error) && Contains(logged, "warning: " + note) &&
                Contains(logged, "info: \tInput file"))
        << logged;
    EXPECT_EQ(Contains(logged, "debug: "), c.debugLine) << logged;
    EXPECT_EQ(Contains(logged, debug), c.debugLine) << logged;
    // The output folder is emptied so the next run stamps the clip again instead of skipping it as
    // already stamped with these settings.
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directories(dir / "out");
  }
  // Both options together are an argument error with exit code 2.
  const CliResult both =
      Cli({"stamp", "--quiet", "--verbose", "-o", (dir / "out").string(), clip.string()});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_TRUE(Contains(both.err, "--verbose and --quiet exclude each other")) << both.err;
}

// Each input gets one JSON line on stdout, in input order, telling its status, its code and its
// reason, with the path escaped so it reads back exactly.
TEST_F(CliStamp, JsonTellsHowEachFileEnded) {
  const auto clip = Clip("clip.mp4", {.frames = 10});
  // A name with a quote, a backslash, a tab, a line break and a letter beyond ASCII.
  const auto odd = dir / "bad \"quoted\" \\ tab\there\nnext \u00e9.mp4";
  std::ofstream(odd) << "no video here";
  // An input in the output folder that would be its own output is skipped.
  std::filesystem::create_directories(dir / "cam");
  const auto own = Clip("cam/own.mp4", {.frames = 5});
  // The output folder is cam, so own.mp4 would be its own output.
  const auto out = dir / "cam";
  const CliResult run = Cli({"stamp", "--json", "--size", "7", "-o", out.string(), clip.string(),
                             odd.string(), own.string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const auto lines = test::Lines(run.out);
  // Three lines for three inputs, whatever their outcome.
  ASSERT_EQ(lines.size(), 3u) << run.out;

  EXPECT_EQ(JsonField(lines[0], "input"), clip.string());
  EXPECT_EQ(JsonField(lines[0], "output"), (out / "clip.mp4").string());
  EXPECT_EQ(JsonField(lines[0], "status"), "stamped");
  // A stamped file has no failure code: the bare token null.
  EXPECT_EQ(JsonField(lines[0], "code"), "null");
  // Frame counts are bare numbers: all ten frames of the clip were read, and ten were expected.
  EXPECT_EQ(JsonField(lines[0], "frames read"), "10");
  EXPECT_EQ(JsonField(lines[0], "frames expected"), "10");
  EXPECT_EQ(JsonField(lines[0], "reason"), "null");

  EXPECT_EQ(JsonField(lines[1], "input"), odd.string()) << lines[1];
  // A failed input has no output path.
  EXPECT_EQ(JsonField(lines[1], "output"), "null");
  EXPECT_EQ(JsonField(lines[1], "status"), "failed");
  EXPECT_EQ(JsonField(lines[1], "code"), "unusable input");
  EXPECT_EQ(JsonField(lines[1], "reason"), "<" + odd.string() + "> is not MPEG4 format video file");

  EXPECT_EQ(JsonField(lines[2], "input"), own.string());
  EXPECT_EQ(JsonField(lines[2], "status"), "skipped");
  // A file skipped because it would overwrite itself has the status "skipped" but the code "cannot
  // write".
  EXPECT_EQ(JsonField(lines[2], "code"), "cannot write");
  EXPECT_TRUE(Contains(JsonField(lines[2], "reason"), "cannot be the same as output file"));
}

// A second run with the same settings skips files whose outputs are already in the folder and
// still counts as full success. --again stamps them again under new names.
TEST_F(CliStamp, ARunAgainSkipsWhatIsDoneUnlessAskedToStampAgain) {
  const auto a = Clip("a.mp4", {.frames = 6});
  const auto b = Clip("b.mov", {.frames = 7, .mov = true});
  const auto out = dir / "out";
  // Returns the output folder's file names, sorted, so the comparisons do not depend on directory
  // order.
  const auto names = [&out] {
    std::vector<std::string> list;
    for (const auto& entry : std::filesystem::directory_iterator(out))
      list.push_back(entry.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
  };
  CliResult run = Cli({"stamp", "-o", out.string(), a.string(), b.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The same inputs and settings as the first run.
  run = Cli({"stamp", "--json", "-o", out.string(), a.string(), b.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // No new file appeared: both inputs were skipped.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
  EXPECT_TRUE(Contains(run.err,
                       "2 of 2 files are already stamped in this folder with these settings. They "
                       "are skipped; --again stamps them anew.\n"))
      << run.err;
  // The .mov input is matched to the .mp4 output it produced earlier.
  EXPECT_TRUE(Contains(run.err, "b.mov: already stamped as b.mp4; skipped.\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "All files stamped successfully!"));
  const auto lines = test::Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // A skipped file points to its existing output and has no reason.
  EXPECT_EQ(JsonField(lines[1], "status"), "skipped");
  EXPECT_EQ(JsonField(lines[1], "output"), (out / "b.mp4").string());
  EXPECT_EQ(JsonField(lines[1], "reason"), "null");

  run = Cli({"stamp", "--again", "-o", out.string(), a.string(), b.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(Contains(run.err, "already stamped")) << run.err;
  // --again writes a-1.mp4 and b-1.mp4 beside the earlier outputs, which are kept.
  EXPECT_EQ(names(), (std::vector<std::string>{"a-1.mp4", "a.mp4", "b-1.mp4", "b.mp4"}));
}

// Inputs that lie in the output folder and would be their own outputs are reported, in input
// order, before the batch banner and before any file is processed.
TEST_F(CliStamp, FilesThatCannotBeStampedAreNamedBeforeTheFirstFile) {
  const auto out = dir / "out";
  const auto clip = Clip("clip.mp4", {.frames = 5});
  const auto inside = Clip("out/inside.mp4", {.frames = 5});
  const auto insideToo = Clip("out/INSIDE2.MP4", {.frames = 5});
  const CliResult run =
      Cli({"stamp", "-o", out.string(), inside.string(), clip.string(), insideToo.string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The whole message, including its line break, so each file's line matches in full.
  const std::string problem =
      ": Input file cannot be the same as output file. Please select a different Output "
      "Folder.\n";
  const size_t first = run.err.find(inside.string() + problem);
  const size_t second = run.err.find(insideToo.string() + problem);
  // The banner line that begins the batch's work.
  const size_t start = run.err.find("========== ");
  ASSERT_NE(first, std::string::npos) << run.err;
  ASSERT_NE(second, std::string::npos) << run.err;
  EXPECT_LT(first, second);
  // Both problem lines come before the banner, and in input order.
  EXPECT_LT(second, start) << run.err;
  // The clip between them is still stamped, so the count is 1 out of 3.
  EXPECT_TRUE(Contains(run.err, "1 out of 3 files stamped successfully")) << run.err;
  EXPECT_TRUE(std::filesystem::exists(out / "clip.mp4"));
}

// Without --bitrate, the encoding rate is derived from the source's rate and logged. With
// --bitrate the note is absent.
TEST_F(CliStamp, TheDefaultBitRateFollowsTheSourcesUnlessOneIsGiven) {
  // The clip is generated at about 4500 kb/s.
  const auto clip = Clip("clip.mp4", {.frames = 25, .bitrateKbps = 4500});
  CliResult run = Cli({"stamp", "-o", (dir / "out").string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // "media: encoded at N Mb/s, after the source's S Mb/s" (or "S kb/s"): S rounded up, 2..25.
  const std::string tag = "media: encoded at ";
  const size_t at = run.err.find(tag);
  ASSERT_NE(at, std::string::npos) << run.err;
  int encoded = 0;
  double source = 0;
  char unit[3] = {};
  // Reads the encoded Mb/s, the source's figure and a two-letter unit ("Mb" or "kb"). All three
  // must parse.
  ASSERT_EQ(std::sscanf(run.err.c_str() + at + tag.size(), "%d Mb/s, after the source's %lf %2s",
                        &encoded, &source, unit),
            3)
      << run.err;
  // A kb/s figure is converted to Mb/s so a single rule applies.
  const double megabits = std::string(unit) == "kb" ? source / 1000 : source;
  EXPECT_GT(megabits, 1.0) << run.err;
  // The source figure is rounded up after subtracting 0.05, then clamped to 2..25. For example,
  // 4.5 gives ceil(4.45) = 5, while 4.03 gives ceil(3.98) = 4, so a value up to 0.05 above a whole
  // number rounds down to it.
  EXPECT_EQ(encoded, std::clamp(int(std::ceil(megabits - 0.05)), 2, 25)) << run.err;

  std::filesystem::create_directories(dir / "given");
  // A given rate replaces the derived one, so the derived-rate note must not appear.
  run = Cli({"stamp", "--bitrate", "7", "-o", (dir / "given").string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(Contains(run.err, tag)) << run.err;
}

// The --log file is appended to and never written through a link. Special files and files to be
// stamped are refused before any work, with one stderr line.
TEST_F(CliStamp, TheLogFileIsAppendedToAndNeverALink) {
  const auto clip = Clip("clip.mp4", {.frames = 5});
  const std::string out = (dir / "out").string();
  const auto log = dir / "quarvix.log";
  // An existing line that must stay at the start after two runs.
  std::ofstream(log) << "an earlier line\n";
  // Two identical runs, each expected to append its own lines.
  for (int i = 0; i < 2; ++i) {
    const CliResult run =
        Cli({"stamp", "--size", "7", "--log", log.string(), "-o", out, clip.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  const std::string text = test::ReadAll(log);
  EXPECT_EQ(text.rfind("an earlier line\n", 0), 0u) << text;
  // Each run logged its input line once, so two in total.
  EXPECT_EQ(Count(text, "\tInput file:  " + clip.string() + "\n"), 2u) << text;
  EXPECT_EQ(Count(text, "All files stamped successfully!\n"), 2u);
  // Progress lines end in " %", and none reach the log.
  EXPECT_FALSE(Contains(text, " %\n")) << "no progress in the log";

  const auto victim = dir / "victim.txt";
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, dir / "link.log");
  // A link whose target does not exist: opening through it would create that target.
  std::filesystem::create_symlink(dir / "made-through-a-link", dir / "dangling.log");
  // A file to be stamped, under its own name, another spelling and a hard link; a FIFO that
  // nobody reads (opening it for writing would wait for ever); what is no file.
  const std::string original = test::ReadAll(clip);
  std::filesystem::create_hard_link(clip, dir / "linked.mp4");
  std::filesystem::create_directories(dir / "sub");
  // A FIFO with no reader: opening it for writing would block forever.
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0644), 0);
  // Each path that must be refused as a log, and the fragment its message must contain.
  const struct {
    std::filesystem::path log;
    const char* says;
  } refused[] = {
      {dir / "link.log", "is a symbolic link"},
      {dir / "dangling.log", "is a symbolic link"},
      {dir / "no-folder" / "q.log", "No such file or directory"},
      {clip, "is a file to be stamped"},
      {dir / "sub" / ".." / "clip.mp4", "is a file to be stamped"},
      {dir / "linked.mp4", "is a file to be stamped"},
      {dir / "fifo.log",
       "is a named pipe (FIFO); the log goes only into a regular file or a terminal"},
      {dir / "sub", "is a folder"},
      {"/dev/null", "is a device that is no terminal"},
  };
  // A separate output folder that must stay empty through every refusal.
  std::filesystem::create_directories(dir / "out2");
  for (const auto& c : refused) {
    SCOPED_TRACE(c.log.string());
    // The run is killed after 60 s, so a log open that blocks fails the case instead of stalling
    // the suite.
    const CliResult run =
        CliWithin({"stamp", "--log", c.log.string(), "-o", (dir / "out2").string(), clip.string()},
                  std::chrono::seconds(60));
    EXPECT_EQ(run.killedBy, 0) << "it hung";
    EXPECT_EQ(run.exitCode, 2);
    // A single line, unlike argument errors, which carry a second help-hint line.
    EXPECT_EQ(test::Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("quarvix-cli stamp: --log: ", 0), 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
  // Neither the victim nor the clip was changed, and nothing was created through the dangling
  // link.
  EXPECT_EQ(test::ReadAll(victim), "precious");
  EXPECT_EQ(test::ReadAll(clip), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "made-through-a-link"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out2"));

  // A terminal takes the log.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalPath = ::ptsname(terminal);
  const CliResult run =
      CliWithin({"stamp", "--log", terminalPath, "-o", (dir / "out2").string(), clip.string()},
                std::chrono::seconds(120));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string shown;
  char buffer[4096];
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  ::close(terminal);
  // The closing message reached the terminal through --log.
  EXPECT_TRUE(Contains(shown, "All files stamped successfully!")) << shown;
}

// The preview renders one frame with the stamps, in the orientation the video is shown in. It
// reports the size on stdout, rejects frames outside the clip, and warns about stamps placed off
// the picture.
TEST_F(CliStamp, PreviewDrawsTheStampsIntoTheUprightFrame) {
  // A 320x240 clip with a 90-degree rotation is shown upright as 240x320.
  const auto clip = Clip("turned.mov", {.width = 320, .height = 240, .frames = 12, .rotation = 90});
  const auto stamped = dir / "stamped.png";
  const auto plain = dir / "plain.png";
  const auto sized = dir / "sized.png";
  // The output's picture, turned upright: the source's size unless --size says otherwise
  // (320x240 fitted into 1920x1080 is 1440x1080).
  CliResult run =
      Cli({"preview", clip.string(), "--frame", "5", "--size", "6", "-o", sized.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, sized.string() + ": frame 5, 1080x1440\n");
  run = Cli({"preview", clip.string(), "--frame", "5", "-o", stamped.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Without --size, the picture keeps the source's size, turned to 240x320.
  EXPECT_EQ(run.out, stamped.string() + ": frame 5, 240x320\n");
  // The "--frame=5" form is accepted as well as "--frame 5".
  run =
      Cli({"preview", clip.string(), "--frame=5", "--no-date", "--no-time", "-o", plain.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The stamps change the picture: the two PNG files differ.
  EXPECT_NE(test::ReadAll(stamped), test::ReadAll(plain));

  // Anchored by default, both stamps fit; a fixed position off the picture is said, as a job's
  // log says it.
  EXPECT_FALSE(Contains(run.err, "lies")) << run.err;
  const auto lost = dir / "lost.png";
  // On a 240x320 picture, the date at 64,64 starts inside but runs past the 240-pixel width, while
  // the time at y 960 lies entirely below the 320-pixel height.
  run = Cli({"preview", clip.string(), "--date-pos", "64,64", "--time-pos", "64,960", "-o",
             lost.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The picture as shown is 240 wide: the long date does not fit across it either.
  EXPECT_EQ(run.err, "The date stamp at 64,64 lies partly outside the 240 x 320 picture of " +
                         clip.string() + ".\nThe time stamp at 64,960 lies outside the 240 x 320 " +
                         "picture of " + clip.string() + ".\n");

  // The clip has 12 frames, numbered 0..11, so frame 12 is a run failure with exit code 1, not an
  // argument error.
  run = Cli({"preview", clip.string(), "--frame", "12", "-o", plain.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "Frame 12 is not in")) << run.err;
}

// The first picture of a stamped output is compared with the preview of the same frame. Where the
// stamps were drawn, the output must match the preview far more closely than it matches an
// unstamped preview.
TEST_F(CliStamp, ThePreviewIsTheStampedOutputWithinEncodingError) {
  const auto clip = Clip("match.mp4", {.width = 640, .height = 360, .frames = 5});
  AppSettings settings;
  // Starts from reset settings, then moves both stamps to fixed positions and turns the time stamp
  // 90 degrees.
  ResetSettings(settings);
  settings.dateStamp.posX = 900;
  settings.dateStamp.posY = 500;
  settings.timeStamp.posX = 300;
  settings.timeStamp.posY = 200;
  settings.timeStamp.rotation = 90;
  const FormatTables formats = FormatTables::Defaults();
  SettingsFileContents contents;
  contents.settings = settings;
  // Each date format group and the time slot get the first default format, so the project file
  // names every custom format the stamps may use.
  for (int group = 0; group < kDateFormatGroups; ++group)
    contents.customFormats[group] = formats.date[group][0];
  contents.customFormats[kCustomTimeFormatSlot] = formats.time[0];
  const auto project = dir / "match.zelo";
  std::string error;
  // The same settings reach the CLI through the saved project file and reach the preview renderer
  // directly.
  ASSERT_TRUE(SaveSettingsFile(project, contents, &error)) << error;
  std::filesystem::create_directories(dir / "out");
  const CliResult run =
      Cli({"stamp", "--project", project.string(), "-o", (dir / "out").string(), clip.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> frame;
  int width = 0, height = 0;
  // Decodes the output's first picture into raw pixels and its size.
  ASSERT_TRUE(test::FirstPicture(dir / "out" / "match.mp4", frame, width, height, error)) << error;
  PreviewImage output;
  ConvertPreviewFrame(frame.data(), width, height, 0, output);

  JobState state;
  // The job state's pool must be allocated before frames are rendered.
  ASSERT_TRUE(state.pool.Allocate());
  PreviewImage preview, plain;
  // Frame 0 rendered with both stamps, matching the output's first picture.
  ASSERT_EQ(
      RenderPreviewFrame(state, JobDescriptionFrom(settings), formats, clip, 0, preview, error), 0)
      << error;
  // The same frame with both stamps turned off, so the pixels the stamps changed can be found.
  settings.dateStamp.enabled = settings.timeStamp.enabled = 0;
  ASSERT_EQ(RenderPreviewFrame(state, JobDescriptionFrom(settings), formats, clip, 0, plain, error),
            0)
      << error;
  // The sizes must match, or the pixel-by-pixel comparison below would be meaningless.
  ASSERT_EQ(output.width, preview.width);
  ASSERT_EQ(output.height, preview.height);

  // Where the preview drew a stamp, the output has it too: it is far nearer the preview than
  // the unstamped picture is.
  const auto channelDistance = [](uint32_t a, uint32_t b) {
    int sum = 0;
    for (int shift : {0, 8, 16}) sum += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    return sum;
  };
  int64_t stamped = 0, toOutput = 0, toPlain = 0;
  for (size_t i = 0; i < preview.pixels.size(); ++i) {
    // Only pixels the stamps changed are compared. All others are skipped.
    if (preview.pixels[i] == plain.pixels[i]) continue;
    ++stamped;
    toOutput += channelDistance(preview.pixels[i], output.pixels[i]);
    toPlain += channelDistance(preview.pixels[i], plain.pixels[i]);
  }
  // More than 2000 stamped pixels, so the totals are not dominated by a few.
  ASSERT_GT(stamped, 2000);
  // The output's total distance from the preview must be under a twentieth of the unstamped
  // picture's distance. The message gives both per-pixel averages.
  EXPECT_LT(toOutput * 20, toPlain)
      << toOutput / stamped << " per pixel against " << toPlain / stamped;
}

}  // namespace
}  // namespace quarvix
