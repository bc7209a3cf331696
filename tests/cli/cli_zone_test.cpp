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

// Adds boxes to the movie box of a generated clip, whose movie box comes last, so that no chunk
// offset moves.
bool AddToMovie(const std::filesystem::path& path, const std::vector<test::Box>& boxes) {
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
  uint32_t size = Be32(bytes, moov);
  for (const test::Box& box : boxes) {
    const std::vector<uint8_t> added = box.Serialize();
    bytes.insert(bytes.end(), added.begin(), added.end());
    size += uint32_t(added.size());
  }
  for (int i = 0; i < 4; ++i) bytes[moov + i] = uint8_t(size >> (24 - 8 * i));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// The meta box with the capture date an iPhone writes.
bool AddCaptureDate(const std::filesystem::path& path, const std::string& date) {
  return AddToMovie(path, {test::MetaKeys({{"com.apple.quicktime.creationdate", date}})});
}

// What an Android phone writes: its version among the movie's keys, its position in udta.
bool MakeAndroidClip(const std::filesystem::path& path, const std::string& position) {
  test::Box udta("udta");
  udta.Add(test::Box("\xA9xyz").U16(uint16_t(position.size())).U16(0x15C7).Chars(position));
  return AddToMovie(path, {test::MetaKeys({{"com.android.version", "13"}}), udta});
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
      run = Cli(
          {"preview", clip.string(), "--frame", at, "--tz", "Europe/Berlin", "-o", zoned.string()});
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
    struct stat info {};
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
      // Automatic: the capture date's own offset first; a camera of no known maker as recorded.
      {phone, "auto", "0\t2019-06-01 11:25:57 +03:00\t0"},
      {camera, "auto", "0\t2019-06-01 08:26:14\t0"},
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

// --tz auto, the default: a phone's clip in the zone of its position, which follows the
// position to another continent; a clip of an unknown camera as recorded.
TEST_F(CliZones, TheAutomaticZoneFollowsThePhonesPosition) {
  const int64_t start = Utc(2024, 7, 1, 3, 0, 0);
  const auto tokyo = Clip("tokyo.mp4", start);
  ASSERT_TRUE(MakeAndroidClip(tokyo, "+35.6895+139.6917/"));
  const auto newYork = Clip("new-york.mp4", start);
  ASSERT_TRUE(MakeAndroidClip(newYork, "+40.7128-074.0060/"));
  const auto camera = Clip("camera.mp4", start);

  const struct {
    std::filesystem::path clip;
    std::vector<std::string> options;
    const char* rule;
    const char* zone;
    const char* first;
  } cases[] = {
      {tokyo,
       {},
       "position",
       "position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00)",
       "2024-07-01 12:00:00 +09:00"},
      {newYork,
       {},
       "position",
       "position 40.71 N 74.01 W, America/New_York (UTC-04:00, summer time)",
       "2024-06-30 23:00:00 -04:00"},
      {camera,
       {},
       "as recorded",
       "a camera that records local time; shown as recorded",
       "2024-07-01 03:00:00 (as recorded)"},
      {tokyo, {"--tz", "none"}, "none", "UTC, no time zone", "2024-07-01 03:00:00 UTC"},
      {tokyo,
       {"--tz", "auto:Europe/Paris"},
       "position",
       "position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00)",
       "2024-07-01 12:00:00 +09:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip.filename().string() + " " + (c.options.empty() ? "" : c.options[1]));
    std::vector<std::string> args = {"info", c.clip.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult info = Cli(args);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("rule: ") + c.rule + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string("zone: ") + c.zone + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string("zoned start: ") + c.first + "\n"), std::string::npos)
        << info.out;
  }

  // A batch says per file which rule gave which zone.
  const auto out = dir / "out";
  std::filesystem::create_directories(out);
  const CliResult run = Cli({"stamp", "-o", out.string(), tokyo.string(), camera.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("time: tokyo.mp4: position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00).\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("time: camera.mp4: a camera that records local time; shown as "
                         "recorded.\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace quarvix
