// quarvix-cli info and timecodes, run as the built program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "platform/shared_library.h"
#include "support/box_builder.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::CliResult;
using test::Lines;

// Runs ffprobe on the first video stream and returns only the value of the one stream entry asked
// for, with no key or wrapper. The output is read through a pipe in 256-byte chunks and trailing
// newlines are stripped. If popen fails, the loop never reads and the result is an empty string.
std::string Ffprobe(const std::filesystem::path& file, const std::string& entry) {
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                              " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'";
  // pclose is the deleter, so the pipe is closed on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Each test gets a new TempDir as `dir`, which every CLI run is given through Cli.
class CliCommands : public ::testing::Test {
 protected:
  // Ten seconds of 1080p at 29.97 fps, recorded 2020-12-25T21:50:38Z.
  static std::filesystem::path FullHd() {
    // 30000/1001 gives the 29.97 fps; 300 frames at that rate last about 10.01 s, and a GOP of 15
    // is what info reports as "gop".
    return test::SharedClip(
        "full_hd_300.mp4",
        {.width = 1920, .height = 1080, .fpsNum = 30000, .fpsDen = 1001, .frames = 300, .gop = 15});
  }

  // Every CLI run gets the fixture's temporary directory path.
  CliResult Cli(std::vector<std::string> args) { return test::RunCli(std::move(args), dir.path()); }

  test::TempDir dir;
};

TEST_F(CliCommands, InfoOfARecordedClip) {
  // Level and profile depend on the encoder that built the clip, so they are read back with
  // ffprobe rather than written into the expected text.
  const std::string level = Ffprobe(FullHd(), "level");
  const std::string profile = Ffprobe(FullHd(), "profile");
  // Maps the ffprobe profile name to the H.264 profile_idc that info prints: High is 100, Main is
  // 77, and anything else is taken as 66 (Baseline).
  const std::string profileNumber = profile == "High" ? "100" : profile == "Main" ? "77" : "66";

  const CliResult text = Cli({"info", FullHd().string()});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The timescale and frame duration are the clip's fpsNum and fpsDen. The twelve lines appear in
  // the same order that InfoShowsRotationAndSound indexes.
  EXPECT_EQ(text.out,
            "frames: 300\n"
            "start: 2020-12-25 21:50:38\n"
            "timescale: 30000\n"
            "average frame duration: 1001\n"
            "rotation: 0\n"
            "gop: 15\n"
            "profile: " +
                profileNumber +
                "\n"
                "level: " +
                level +
                "\n"
                "audio: no\n"
                // A clip of no known maker is shown as it was recorded.
                "rule: as recorded\n"
                "zone: a camera that records local time; shown as recorded\n"
                "zoned start: 2020-12-25 21:50:38 (as recorded)\n");
  // Cross-checks that the container really holds the 300 frames that info reported.
  EXPECT_EQ(Ffprobe(FullHd(), "nb_frames"), "300");

  // The JSON form has the same fields on one line. It adds "recording time": true, prints audio as
  // a string and prints profile and level as bare numbers.
  const CliResult json = Cli({"info", "--json", FullHd().string()});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"frames\": 300, \"start\": \"2020-12-25 21:50:38\", \"timescale\": 30000, "
            "\"average frame duration\": 1001, \"rotation\": 0, \"gop\": 15, "
            "\"profile\": " +
                profileNumber + ", \"level\": " + level +
                ", \"audio\": \"no\", \"recording time\": true, \"rule\": \"as recorded\", "
                "\"zone\": \"a camera that records local time; shown as recorded\", "
                "\"zoned start\": \"2020-12-25 21:50:38 (as recorded)\"}\n");
}

TEST_F(CliCommands, InfoShowsRotationAndSound) {
  const auto path = dir / "turned.mov";
  ASSERT_TRUE(test::GenerateClip(
      path, {.width = 64, .height = 48, .frames = 5, .audio = true, .rotation = 90, .mov = true}));
  const CliResult run = Cli({"info", path.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  // Indices 0, 4 and 8 are the frames, rotation and audio lines of the same twelve-line layout.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "frames: 5");
  EXPECT_EQ(lines[4], "rotation: 90");
  EXPECT_EQ(lines[8], "audio: yes");

  // A clip without a recording time says so.
  const auto timeless = dir / "timeless.mp4";
  // With no creation time the run still succeeds (exit 0), and a note is added as the last line.
  ASSERT_TRUE(test::GenerateClip(timeless, {.frames = 2, .creationTime = std::nullopt}));
  const CliResult note = Cli({"info", timeless.string()});
  ASSERT_EQ(note.exitCode, 0) << note.err;
  EXPECT_EQ(Lines(note.out).back(), "note: " + timeless.string() +
                                        " has no recording time; its stamps count from "
                                        "1970-01-01 00:00:00.");
}

TEST_F(CliCommands, TimecodesOfARecordedClip) {
  const CliResult run = Cli({"timecodes", FullHd().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  // timecodes prints one tab-separated line per frame, with the frame index, the wall time and the
  // index again.
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines[0], "0\t2020-12-25 21:50:38\t0");
  // The time is the start plus the frame's offset, truncated to whole seconds. Frame 29 is
  // 29*1001/30000 = 0.968 s in, so it stays at :38. Frame 45 is 1.5015 s in, giving :39. Frame 299
  // is 9.977 s in, giving :47.
  EXPECT_EQ(lines[29], "29\t2020-12-25 21:50:38\t29");
  EXPECT_EQ(lines[45], "45\t2020-12-25 21:50:39\t45");
  EXPECT_EQ(lines[299], "299\t2020-12-25 21:50:47\t299");

  // The six values are years, months, days, hours, minutes and seconds. Tracing frame 45: 21:50:39
  // minus 23 h is 22:50:39 on the 24th, and minus 51 min is 21:59:39.
  const CliResult local = Cli({"timecodes", FullHd().string(), "--adjust", "0,0,0,-23,-51,0"});
  ASSERT_EQ(local.exitCode, 0) << local.err;
  EXPECT_EQ(Lines(local.out)[45], "45\t2020-12-24 21:59:39\t45");
  // Shows the --adjust=VALUE form, placed before FILE. Plus one year and seven days moves
  // 2020-12-25 to 2022-01-01, and minus 39 s moves 21:50:38 to 21:49:59.
  const CliResult later = Cli({"timecodes", "--adjust=1,0,7,0,0,-39", FullHd().string()});
  ASSERT_EQ(later.exitCode, 0) << later.err;
  EXPECT_EQ(Lines(later.out)[0], "0\t2022-01-01 21:49:59\t0");
}

TEST_F(CliCommands, UsageErrors) {
  const std::string clip = FullHd().string();
  // Each case pairs arguments with a fragment that must appear in the first stderr line.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"info"}, "missing FILE"},
      {{"info", "--bogus", clip}, "unknown option '--bogus'"},
      {{"info", clip, clip}, "only one FILE"},
      {{"timecodes"}, "missing FILE"},
      {{"timecodes", clip, "--json"}, "unknown option '--json'"},
      {{"timecodes", clip, "--adjust"}, "--adjust: missing value"},
      {{"timecodes", clip, "--adjust", "0,0,0,24,0,0"},
       "--adjust hours: expected an integer in -23..23"},
      {{"timecodes", clip, "--adjust", "100,0,0,0,0,0"}, "--adjust years"},
      {{"timecodes", clip, "--adjust", "0,12,0,0,0,0"}, "--adjust months"},
      {{"timecodes", clip, "--adjust", "0,0,-17,0,0,0"}, "--adjust days"},
      {{"timecodes", clip, "--adjust", "0,0,0,0,60,0"}, "--adjust minutes"},
      {{"timecodes", clip, "--adjust", "0,0,0,0,0,-60"}, "--adjust seconds"},
      {{"timecodes", clip, "--adjust", "0,0,0,1x,0,0"}, "--adjust hours"},
      {{"timecodes", clip, "--adjust", "0,0,0,,0,0"}, "--adjust hours"},
      {{"timecodes", clip, "--adjust=1,2,3"}, "--adjust: expected six values"},
      {{"timecodes", clip, "--adjust=1,2,3,4,5,6,7"}, "--adjust: expected six values"},
      {{"formats", "--language", "29"}, "--language: expected an integer in 0..28"},
      {{"formats", "German"}, "unknown argument 'German'"},
      {{"backends", "--all"}, "unknown argument '--all'"},
      {{"stamp", "--accel", "vulkan"},
       "--accel: expected software, nvidia or quicksync, got 'vulkan'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult run = Cli(c.args);
    // Usage errors exit with 2, apart from the exit 1 used when a file check fails.
    EXPECT_EQ(run.exitCode, 2);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    // rfind(prefix, 0) == 0 is a starts-with test. The first line must be prefixed with the
    // subcommand's name.
    EXPECT_EQ(lines[0].rfind("quarvix-cli " + c.args[0] + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Try 'quarvix-cli " + c.args[0] + " --help' for more information.");
    EXPECT_EQ(run.out, "");
  }

  // An unknown top-level command has no subcommand to name, so both lines refer to the program
  // alone.
  const CliResult unknown = Cli({"stamps"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err,
            "quarvix-cli: unknown command 'stamps'\n"
            "Try 'quarvix-cli --help' for more information.\n");
}

// Where the driver is not installed (as on a build machine) the NVIDIA line says what is missing;
// the emulator tests (tests/nvidia, tests/quicksync) see the lines of a machine that has them.
TEST_F(CliCommands, BackendsListsEveryRowWithWhatItsProbeFound) {
  const CliResult run = Cli({"backends"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = Lines(run.out);
  // There are exactly three rows. Only the software row is fixed text, because the other two
  // depend on what the machine has.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0],
            "[software] software: available: libavcodec and libx264, always; takes H.264, 8-bit "
            "4:2:0");
  EXPECT_EQ(lines[1].rfind("[nvidia] NVIDIA: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("[quicksync] Intel QuickSync: ", 0), 0u) << lines[2];
  // The full NVIDIA line is checked only when libcuda.so.1 cannot be opened here.
  if (!SharedLibrary().Open("libcuda.so.1")) {
    EXPECT_EQ(lines[1],
              "[nvidia] NVIDIA: not available: no NVIDIA driver library (libcuda.so.1) was found; "
              "takes H.264, 8-bit 4:2:0, decodes up to 4096x4096");
  }
  const CliResult help = Cli({"--help"});
  // The top-level help lists backends on an indented line.
  EXPECT_NE(help.out.find("\n  backends "), std::string::npos) << help.out;
}

TEST_F(CliCommands, Help) {
  for (const char* command : {"info", "timecodes"}) {
    const CliResult run = Cli({command, "--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Each subcommand's help must begin with its usage line naming FILE.
    EXPECT_EQ(run.out.rfind(std::string("Usage: quarvix-cli ") + command + " FILE", 0), 0u)
        << run.out;
  }
}

TEST_F(CliCommands, HelpListsTheLanguagesAndFormatsWithSamples) {
  const CliResult stamp = Cli({"stamp", "--help"});
  ASSERT_EQ(stamp.exitCode, 0);
  // The stamp help numbers the languages, with German at 12 and Indonesian at 28.
  EXPECT_NE(stamp.out.find("12 German"), std::string::npos) << stamp.out;
  EXPECT_NE(stamp.out.find("28 Indonesian"), std::string::npos);
  EXPECT_NE(stamp.out.find("--rename PATTERN"), std::string::npos);
  EXPECT_NE(stamp.out.find("quarvix-cli formats"), std::string::npos);

  // preview lists the look options and none of what only a batch uses.
  const CliResult preview = Cli({"preview", "--help"});
  ASSERT_EQ(preview.exitCode, 0);
  EXPECT_NE(preview.out.find("--date-custom FORMAT"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("--project FILE"), std::string::npos);
  // Each batch-only option must be absent from the preview help.
  for (const char* batchOnly : {"--rename", "--speed-up", "--no-audio", "--json", "--log"})
    EXPECT_EQ(preview.out.find(batchOnly), std::string::npos) << batchOnly;

  // Samples come from the stamp's own formatter, in the language's locale.
  const CliResult german = Cli({"formats", "--language", "12"});
  ASSERT_EQ(german.exitCode, 0) << german.err;
  // German samples show the recorded clip's date, 2020-12-25, which is a Friday, spelled in the
  // German locale. The "Numeric" label must not appear.
  EXPECT_NE(german.out.find("Freitag, 25. Dezember 2020"), std::string::npos) << german.out;
  EXPECT_EQ(german.out.find("Numeric"), std::string::npos);
  // The counters of time formats 9 to 13: frame 45 of the file, 1.8 s after its first frame.
  EXPECT_NE(german.out.find("21:50:38:45"), std::string::npos);
  EXPECT_NE(german.out.find("21:50:38.1800"), std::string::npos);

  // Without --language the samples of every language are listed, each under a "language N, Name"
  // heading.
  const CliResult all = Cli({"formats"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.out.find("25.12.2020"), std::string::npos);
  EXPECT_NE(all.out.find("Friday December 25, 2020"), std::string::npos);
  EXPECT_NE(all.out.find("2020年12月25日"), std::string::npos);
  EXPECT_NE(all.out.find("language 28, Indonesian"), std::string::npos);
}

TEST_F(CliCommands, VersionNamesQuarvixAndItsLibraries) {
  // --version is accepted at the top level and after each of five subcommands, with the same check
  // applied to every one.
  const std::vector<std::vector<std::string>> asks = {
      {"--version"},         {"stamp", "--version"},     {"preview", "--version"},
      {"info", "--version"}, {"timecodes", "--version"}, {"formats", "--version"}};
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask[0]);
    const CliResult run = Cli(ask);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // The output has five lines. The first starts with the program name, and FFmpeg, Pango and ICU
    // must each begin a line.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0].rfind("quarvix-cli ", 0), 0u) << lines[0];
    for (const char* library : {"FFmpeg ", "Pango ", "ICU "}) {
      EXPECT_NE(run.out.find(std::string("\n") + library), std::string::npos) << library;
    }
  }
}

TEST_F(CliCommands, FailedChecksPrintTheCheckMessage) {
  const auto hevc = dir / "hevc.mp4";
  // A minimal movie whose sample entry is hvc1 must be refused as HEVC.
  ASSERT_TRUE(test::WriteFile(hevc, test::MinimalMovie({.sampleEntry = "hvc1"})));
  auto truncatedBytes = test::MinimalMovie().Serialize();
  // Drops the last three bytes, so the file ends before its movie data is complete. The check
  // reports this as a moovBuffer size error.
  truncatedBytes.resize(truncatedBytes.size() - 3);
  const auto truncated = dir / "truncated.mp4";
  ASSERT_TRUE(test::WriteFile(truncated, truncatedBytes));
  const auto missing = dir / "missing.mp4";

  for (const char* command : {"info", "timecodes"}) {
    SCOPED_TRACE(command);
    CliResult run = Cli({command, hevc.string()});
    // A failed file check exits with 1, not the 2 used for usage errors.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "<" + hevc.string() + "> is not MPEG4 format video file\nmp4: " +
                           hevc.string() + " uses HEVC (H.265) video, which cannot be stamped.\n");
    EXPECT_EQ(run.out, "");

    run = Cli({command, truncated.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "File check: <moovBuffer size> in file <" + truncated.string() + ">\n");

    // missing.mp4 is never written, so opening it fails.
    run = Cli({command, missing.string()});
    EXPECT_EQ(run.exitCode, 1);
    const std::string message = "Cannot open video file <" + missing.string() + ">\n";
    // Guards the substr below. If stderr were shorter than the message, the unsigned start
    // position would wrap and substr would throw.
    ASSERT_GE(run.err.size(), message.size());
    // Only the end of stderr is compared, because text may come before the open failure.
    EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
  }
}

}  // namespace
}  // namespace quarvix
