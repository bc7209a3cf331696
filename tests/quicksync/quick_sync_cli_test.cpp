// QuickSync as a user meets it: the probe and quarvix-cli on the dispatcher this program finds
// on its library path, the runtime emulator here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "cli/cli_runner.h"
#include "mfx_emulator.h"
#include "quicksync/mfx_dispatcher.h"
#include "quicksync/probe_quick_sync.h"
#include "support/clip_generator.h"
#include "support/scoped_environment.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(QuickSyncOnTheEmulator, TheProbeFindsItQuicklyAndClosesItsSession) {
  test::MfxEmulator emulator;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ProbeQuickSyncFrom(kMfxDispatcherName));
  // Quick enough for the Preferences dialog to open on it, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
}

TEST(QuickSyncOnTheEmulator, QuarvixCliBackendsSaysWhatTheProbeFound) {
  test::TempDir dir;
  const struct {
    const char* config;
    const char* line;  // how the QuickSync line starts
  } kCases[] = {
      {"", "[quicksync] Intel QuickSync: decodes and encodes: hardware session, API 1.35, "},
      {"session-refused", "[quicksync] Intel QuickSync: not available: the Media SDK dispatcher ("},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.config);
    test::ScopedEnvironment environment;
    environment.Set("QUARVIX_MFX_EMULATOR", c.config);
    const test::CliResult result = test::RunCli({"backends"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = test::Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0].rfind("[software] software: available", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("[nvidia] NVIDIA: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(c.line, 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("libmfx.so.1"), std::string::npos) << lines[2];
  }
}

TEST(QuickSyncOnTheEmulator, QuarvixCliStampsThroughItOrFallsBackWithALine) {
  // Loaded here before the counts file is named, so only the child's emulator writes it.
  const test::MfxEmulator emulator;
  test::TempDir dir;
  const auto input = dir / "clip.mp4";
  std::string error;
  ASSERT_TRUE(test::GenerateClip(
      input, {.width = 640, .height = 360, .fpsNum = 30, .frames = 20, .bFrames = 2, .audio = true},
      &error))
      << error;
  const std::string clip = "<" + input.string() + ">";
  struct Case {
    const char* what;
    const char* config;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    int onTheDevice;  // pictures decoded, and encoded
  };
  const std::string unsupported =
      "the Intel graphics or its media runtime does not support this video or these settings";
  const Case kCases[] = {
      {"runtime present",
       "",
       {"quicksync: decoding " + clip + " with Intel QuickSync (hardware, API 1.35)",
        "quicksync: encoding " + clip + " with Intel QuickSync (hardware, API 1.35)"},
       {"instead", "cli: ", "hardware: "},
       20},
      {"no session at all",
       "session-refused",
       {"hardware: Intel QuickSync decoding and encoding was chosen but no Intel QuickSync "
        "device was found; using software."},
       {"quicksync: "},
       0},
      {"no session for the file",
       "session-refused:1",
       {"quicksync: Intel QuickSync cannot decode " + clip + ": " + unsupported +
            "; decoding in software instead",
        "quicksync: Intel QuickSync cannot encode " + clip + ": " + unsupported +
            "; encoding in software instead"},
       // The runtime's code is a debug line, which stderr leaves out by default.
       {"MFX_ERR_UNSUPPORTED"},
       0},
  };
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnvironment environment;
    environment.Set("QUARVIX_MFX_EMULATOR", c.config);
    const auto counts = dir / ("counts" + std::to_string(run));
    environment.Set("QUARVIX_MFX_EMULATOR_COUNTS", counts.string());
    const auto out = dir / ("out" + std::to_string(run++));
    std::filesystem::create_directories(out);
    const test::CliResult result = test::RunCli({"stamp", "--accel", "quicksync", "--hw-decode",
                                                 "--hw-encode", "-o", out.string(), input.string()},
                                                out);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(out / "clip.mp4")) << result.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(result.err, line)) << result.err;
    for (const std::string& text : c.absent) EXPECT_FALSE(Contains(result.err, text)) << result.err;
    // No counts at all: the child never loaded the runtime, so it used no device.
    for (const char* counter : {"picturesDecoded", "picturesEncoded"})
      EXPECT_EQ(std::max(0, test::CounterInFile(counts, counter)), c.onTheDevice) << counter << "\n"
                                                                                  << result.err;
  }
}

}  // namespace
}  // namespace quarvix
