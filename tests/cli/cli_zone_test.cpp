// quarvix-cli with a time zone: summer time in the stamps, the names and the file times, and a
// phone's capture date, run as the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/box_builder.h"
#include "support/civil_time.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using test::CliResult;
using test::Lines;

using test::Utc;

uint32_t Be32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

// Adds a meta box with the capture date an iPhone writes to the movie box of a generated clip,
// whose movie box comes last, so that no chunk offset moves.
bool AddCaptureDate(const std::filesystem::path& path, const std::string& date) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  in.close();
  size_t at = 0;
  size_t moov = 0;
  while (bytes.size() - at >= 8) {
    const uint32_t size = Be32(bytes, at);
    if (size < 8 || size > bytes.size() - at) return false;
    if (Be32(bytes, at + 4) == 0x6D6F6F76) moov = at;  // 'moov'
    at += size;
  }
  if (moov == 0 || moov + Be32(bytes, moov) != bytes.size()) return false;
  const std::vector<uint8_t> meta =
      test::MetaKeys({{"com.apple.quicktime.creationdate", date}}).Serialize();
  bytes.insert(bytes.end(), meta.begin(), meta.end());
  const uint32_t size = Be32(bytes, moov) + uint32_t(meta.size());
  for (int i = 0; i < 4; ++i) bytes[moov + i] = uint8_t(size >> (24 - 8 * i));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

class CliZones : public ::testing::Test {
 protected:
  // Four seconds at 25 fps whose header time is `start` (UTC seconds); frame 50 is the first of
  // the third second.
  std::filesystem::path Clip(const std::string& name, int64_t start) {
    const auto path = dir / name;
    std::string error;
    EXPECT_TRUE(test::GenerateClip(
        path, {.width = 160, .height = 120, .frames = 100, .creationTime = start}, &error))
        << error;
    return path;
  }

  CliResult Cli(std::vector<std::string> args) { return test::RunCli(std::move(args), dir.path()); }

  test::TempDir dir;
};

// A clip across each change-over in Berlin: the listing, the preview's stamps, the output's
// name and its file time all jump with the wall clock, at the frame where the change falls.
TEST_F(CliZones, SummerTimeJumpsAtTheFrameOfTheChangeOver) {
  const struct {
    const char* what;
    int64_t start;
    const char* frame49;
    const char* frame50;
    int hours49, hours50;  // the zone's offset, which --adjust gives without a zone
    const char* name;
  } cases[] = {
      {"spring", Utc(2024, 3, 31, 0, 59, 58), "49\t2024-03-31 01:59:59 +01:00\t49",
       "50\t2024-03-31 03:00:00 +02:00\t50", 1, 2, "240331015958-240331030001.mp4"},
      {"autumn", Utc(2024, 10, 27, 0, 59, 58), "49\t2024-10-27 02:59:59 +02:00\t49",
       "50\t2024-10-27 02:00:00 +01:00\t50", 2, 1, "241027025958-241027020001.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto clip = Clip(std::string(c.what) + ".mp4", c.start);
    CliResult run = Cli({"timecodes", clip.string(), "--tz", "Europe/Berlin"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[49], c.frame49);
    EXPECT_EQ(lines[50], c.frame50);

    // The stamps drawn in the zone are those of the header's time moved by the offset in force.
    for (auto [frame, hours] : {std::pair{49, c.hours49}, std::pair{50, c.hours50}}) {
      const auto zoned = dir / "zoned.png";
      const auto moved = dir / "moved.png";
      std::filesystem::remove(zoned);
      std::filesystem::remove(moved);
      const std::string at = std::to_string(frame);
      run = Cli({"preview", clip.string(), "--frame", at, "--tz", "Europe/Berlin", "-o",
                 zoned.string()});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      run = Cli({"preview", clip.string(), "--frame", at, "--adjust",
                 "0,0,0," + std::to_string(hours) + ",0,0", "-o", moved.string()});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string picture = test::ReadAll(zoned);
      EXPECT_FALSE(picture.empty());
      EXPECT_TRUE(picture == test::ReadAll(moved)) << "frame " << frame;
    }

    const auto out = dir / (std::string("out-") + c.what);
    std::filesystem::create_directories(out);
    run = Cli({"stamp", "--tz", "Europe/Berlin", "--rename", "@F@f-@L@l", "--set-mtime", "-o",
               out.string(), clip.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("time: Stamped in Europe/Berlin (UTC"), std::string::npos) << run.err;
    struct stat info{};
    ASSERT_EQ(stat((out / c.name).c_str(), &info), 0) << run.err;
    // The last frame, 3.96 s in, shows second 3 of the recording.
    EXPECT_EQ(info.st_mtim.tv_sec, c.start + 3);
  }
}

TEST_F(CliZones, APhonesCaptureDateIsTheStartInItsOwnOffset) {
  // The header was written 17 s after the capture date says recording started.
  const auto phone = Clip("phone.mov", Utc(2019, 6, 1, 8, 26, 14));
  ASSERT_TRUE(AddCaptureDate(phone, "2019-06-01T11:25:57+0300"));
  const auto camera = Clip("camera.mp4", Utc(2019, 6, 1, 8, 26, 14));

  CliResult run = Cli({"info", phone.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("start: 2019-06-01 08:26:14\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("capture date: 2019-06-01 11:25:57 +03:00 (UTC+03:00; "
                         "2019-06-01 08:25:57 UTC)\n"),
            std::string::npos)
      << run.out;

  const struct {
    std::filesystem::path clip;
    const char* zone;
    const char* first;
  } cases[] = {
      {phone, "file", "0\t2019-06-01 11:25:57 +03:00\t0"},
      {phone, "file:America/New_York", "0\t2019-06-01 11:25:57 +03:00\t0"},
      {phone, "Asia/Tokyo", "0\t2019-06-01 17:25:57 +09:00\t0"},
      {phone, "none", "0\t2019-06-01 08:26:14\t0"},
      // Without a capture date the fallback zone shows the header's time.
      {camera, "file:America/New_York", "0\t2019-06-01 04:26:14 -04:00\t0"},
      {camera, "file", "0\t2019-06-01 08:26:14\t0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip.filename().string() + " " + c.zone);
    run = Cli({"timecodes", c.clip.string(), "--tz", c.zone});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).at(0), c.first);
  }

  const auto out = dir / "out";
  std::filesystem::create_directories(out);
  run = Cli({"stamp", "--tz", "file:America/New_York", "--rename", "@N-@F@f", "-o", out.string(),
             phone.string(), camera.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(out / "phone-190601112557.mp4")) << run.err;
  EXPECT_TRUE(std::filesystem::exists(out / "camera-190601042614.mp4")) << run.err;
  EXPECT_NE(run.err.find("time: The recording starts at its capture date "
                         "2019-06-01T11:25:57+0300"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("camera.mp4 has no recording offset of its own; America/New_York "
                         "stands in for it."),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace quarvix
