// The capability probe and the command line on the driver emulator, found where a user's
// system finds the driver: through the library path (LD_LIBRARY_PATH) this program runs with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "../cli/cli_runner.h"
#include "nvidia/gpu_caps.h"
#include "nvidia_emulator.h"
#include "support/clip_generator.h"
#include "support/scoped_environment.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::NvidiaEmulator;

TEST(EmulatedGpuCaps, AnswersForEachConfigurationThroughTheDriversOwnNames) {
  NvidiaEmulator emulator;
  const struct {
    const char* config;
    int caps;
  } kConfigurations[] = {
      {"devices:2.1", 0}, {"session-refused", kGpuDecode}, {"", kGpuDecode | kGpuEncode}};
  for (const auto& c : kConfigurations) {
    SCOPED_TRACE(c.config);
    emulator.Configure(c.config);
    EXPECT_EQ(GpuCapsFrom(NvidiaLibraryPaths{}), c.caps);
    EXPECT_EQ(emulator.Counter("live"), 0) << emulator.Report();
    EXPECT_EQ(emulator.Counter("violations"), 0) << emulator.Report();
  }
  // What the user is told: the device, the driver and where it was loaded from, and NVENC's limit.
  const DeviceFinding found = ProbeNvidia(NvidiaLibraryPaths{});
  const std::string device = "Emulated GPU 7.5 (compute capability 7.5), CUDA driver 11.4, ";
  EXPECT_EQ(found.detail.substr(0, device.size()), device);
  EXPECT_EQ(std::filesystem::path(found.detail.substr(device.size())).filename(), "libcuda.so.1")
      << found.detail;
  EXPECT_EQ(found.largestEncode, (PictureLimit{4096, 4096}));
}

// quarvix-cli backends on the emulator, which the child finds on the library path this test runs
// with: what the probe found, for each configuration.
TEST(EmulatedCli, BackendsSaysWhatTheProbeFound) {
  test::TempDir dir;
  const struct {
    const char* config;
    const char* line;  // how the NVIDIA line starts
  } kConfigurations[] = {
      {"",
       "[nvidia] NVIDIA: decodes and encodes: Emulated GPU 7.5 (compute capability 7.5), "
       "CUDA driver 11.4, "},
      {"session-refused", "[nvidia] NVIDIA: decodes (no encoding): Emulated GPU 7.5"},
      {"devices:2.1",
       "[nvidia] NVIDIA: not available: Emulated GPU 2.1 (compute capability 2.1) "
       "is older than NVDEC"},
  };
  for (const auto& c : kConfigurations) {
    SCOPED_TRACE(c.config);
    test::ScopedEnvironment environment;
    environment.Set("QUARVIX_NV_EMULATOR", c.config);
    const test::CliResult result = test::RunCli({"backends"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = test::Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0].rfind("[software] software: available", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("[quicksync] Intel QuickSync: ", 0), 0u) << lines[2];
  }
  // NVENC's own limit, from the session the probe opened.
  const test::CliResult result = test::RunCli({"backends"}, dir.path());
  EXPECT_NE(result.out.find("/libcuda.so.1; takes H.264, 8-bit 4:2:0, decodes up to 4096x4096, "
                            "encodes up to 4096x4096\n"),
            std::string::npos)
      << result.out;
}

// quarvix-cli stamp --accel: the back end it asked for where there is one, and software with a
// line where there is none.
TEST(EmulatedCli, StampsOnTheGpuAndFallsBackWhereThereIsNone) {
  test::TempDir dir;
  const auto clip = dir / "clip.mp4";
  std::string error;
  ASSERT_TRUE(
      test::GenerateClip(clip, {.width = 640, .height = 360, .frames = 20, .audio = true}, &error))
      << error;
  std::filesystem::create_directories(dir / "empty");
  const std::string emulator = NvidiaEmulator::Folder();
  const std::string none = (dir / "empty").string();
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string libraryPath;
    bool onGpu;
    std::vector<std::string> lines;
    int decoded = 0, encoded = 0;  // pictures, on the GPU
  } kRuns[] = {
      {"NVIDIA",
       {"--accel", "nvidia", "--hw-decode", "--hw-encode"},
       emulator,
       true,
       {"nvidia: decoding with NVDEC on Emulated GPU 7.5",
        "nvidia: encoding with NVENC on Emulated GPU 7.5"},
       20,
       20},
      {"the probe's choice",
       {"--hw-encode"},
       emulator,
       true,
       {"nvidia: encoding with NVENC"},
       0,
       20},
      {"no driver",
       {"--accel", "nvidia", "--hw-decode", "--hw-encode"},
       none,
       false,
       {"hardware: NVIDIA decoding and encoding was chosen but no NVIDIA device was found; using "
        "software."}},
      {"nothing asked of the GPU",
       {"--accel", "nvidia"},
       emulator,
       false,
       {"cli: --accel nvidia without --hw-decode or --hw-encode leaves the GPU idle; stamping in "
        "software"}},
      {"QuickSync",
       {"--accel", "quicksync", "--hw-decode"},
       emulator,
       false,
       {"hardware: Intel QuickSync decoding was chosen but no Intel QuickSync device was found; "
        "using software."}},
  };
  int run = 0;
  for (const auto& r : kRuns) {
    SCOPED_TRACE(r.what);
    const auto out = dir / ("out" + std::to_string(run++));
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"stamp"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {"-o", out.string(), clip.string()});
    // The child finds its libraries where this variable says; this process has its own already.
    const std::string saved = getenv("LD_LIBRARY_PATH") ? getenv("LD_LIBRARY_PATH") : "";
    setenv("LD_LIBRARY_PATH", r.libraryPath.c_str(), 1);
    const auto counts = dir / ("counts" + std::to_string(run));
    setenv("QUARVIX_NV_EMULATOR_COUNTS", counts.c_str(), 1);
    const test::CliResult result = test::RunCli(args, dir.path());
    unsetenv("QUARVIX_NV_EMULATOR_COUNTS");
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    // No counts at all: the child never loaded the driver, so it used no GPU.
    EXPECT_EQ(std::max(0, test::CounterInFile(counts, "cuvidDecodePicture")), r.decoded)
        << result.err;
    EXPECT_EQ(std::max(0, test::CounterInFile(counts, "nvEncEncodePicture")), r.encoded)
        << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::exists(out / "clip.mp4")) << result.err;
    for (const std::string& line : r.lines)
      EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    const bool software = result.err.find("stamping in software") != std::string::npos ||
                          result.err.find("; using software.") != std::string::npos;
    EXPECT_EQ(software, !r.onGpu) << result.err;
  }
}

}  // namespace
}  // namespace quarvix
