// The clock of a recording: frames shown in a zone, summer time, the phone's capture date.
#include "mp4/recording_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "mp4_check_fixture.h"
#include "support/civil_time.h"
#include "support/scoped_environment.h"

namespace quarvix {
namespace {

using test::Box;

// Seconds from the 1904 start of header times to the 1970 start of Unix time; added to a UTC time
// to give the header's creation time.
constexpr int64_t kFrom1904 = 2082844800;

using test::Utc;

// Only date and time are printed; frameNumber is checked separately in At.
std::string Text(const TimeCode& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Each line gets its own newline, so no lines give an empty string and notes compare as one text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class RecordingClockTest : public Mp4Check {
 protected:
  // 150 frames at 30000/1001 (5 s) from a header time of `start` (UTC seconds); frame 60 is
  // the first of the third second. `moov` edits add boxes to the movie.
  void Parse(int64_t start, const std::function<void(Box&)>& moov = {}) {
    test::MovieParams params;
    // The header field is 32 bits wide, so the start is cast after shifting it to the 1904 base.
    params.creationTime = static_cast<uint32_t>(start + kFrom1904);
    params.frames = 150;
    Box file = test::MinimalMovie(params);
    // An empty std::function leaves the minimal movie unchanged.
    if (moov) moov(file.Child("moov"));
    ASSERT_EQ(Check(file), kCheckOk) << message;
  }

  std::string At(const RecordingClock& clock, uint32_t frame, const TimeOffset& adjust = {},
                 int32_t* offset = nullptr) {
    TimeCode t;
    uint32_t timescale = 0, duration = 0;
    // TimeCodeOf must give the 30000/1001 rate and the frame's own index whatever the zone.
    // offset, when asked for, receives the zone's distance from UTC in seconds.
    EXPECT_TRUE(clock.TimeCodeOf(mp4, frame, adjust, t, timescale, duration, offset));
    EXPECT_EQ(timescale, 30000u);
    EXPECT_EQ(duration, 1001u);
    EXPECT_EQ(t.frameNumber, int32_t(frame));
    return Text(t);
  }
};

TEST_F(RecordingClockTest, SummerTimeChangesAtTheFrameTheWallClockDoes) {
  const struct {
    const char* what;
    int64_t start;
    const char* zone;
    const char* frame59;
    const char* frame60;
    int32_t offset59, offset60;
    const char* description;
  } cases[] = {
      {"spring in Berlin", Utc(2024, 3, 31, 0, 59, 58), "Europe/Berlin", "2024-03-31 01:59:59",
       "2024-03-31 03:00:00", 3600, 7200,
       "Europe/Berlin (UTC+01:00; UTC+02:00, summer time from 2024-03-31 03:00:00)"},
      {"autumn in Berlin", Utc(2024, 10, 27, 0, 59, 58), "Europe/Berlin", "2024-10-27 02:59:59",
       "2024-10-27 02:00:00", 7200, 3600,
       "Europe/Berlin (UTC+02:00, summer time; UTC+01:00 from 2024-10-27 02:00:00)"},
      {"spring in New York", Utc(2024, 3, 10, 6, 59, 58), "America/New_York", "2024-03-10 01:59:59",
       "2024-03-10 03:00:00", -5 * 3600, -4 * 3600, nullptr},
      {"southern autumn in Sydney", Utc(2024, 4, 6, 15, 59, 58), "Australia/Sydney",
       "2024-04-07 02:59:59", "2024-04-07 02:00:00", 11 * 3600, 10 * 3600, nullptr},
      {"no summer time in Kolkata", Utc(2024, 3, 31, 0, 59, 58), "Asia/Kolkata",
       "2024-03-31 06:29:59", "2024-03-31 06:30:00", 19800, 19800, "Asia/Kolkata (UTC+05:30)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each start lies two seconds before the zone's change. Frame 59, at 1.97 s, is still before
    // it, and frame 60, at 2.002 s, is after it. In Berlin, 00:59:59 UTC at +1 h shows 01:59:59,
    // then 01:00:00 UTC at +2 h shows 03:00:00. Kolkata keeps +5:30 (19800 s) on both frames.
    Parse(c.start);
    // Description is checked only where a case gives one.
    const RecordingClock clock = RecordingClock::Resolve({ZoneMode::kNamed, c.zone}, mp4);
    ASSERT_TRUE(clock.zoned());
    int32_t offset = 0;
    EXPECT_EQ(At(clock, 59, {}, &offset), c.frame59);
    EXPECT_EQ(offset, c.offset59);
    EXPECT_EQ(At(clock, 60, {}, &offset), c.frame60);
    EXPECT_EQ(offset, c.offset60);
    if (c.description) {
      EXPECT_EQ(clock.Description(), c.description);
    }
  }
}

TEST_F(RecordingClockTest, TheAdjustmentAppliesAfterTheZone) {
  Parse(Utc(2024, 3, 31, 0, 59, 58));
  const RecordingClock clock = RecordingClock::Resolve({ZoneMode::kNamed, "Europe/Berlin"}, mp4);
  // A camera clock an hour and a day behind: the jump stays where the zone put it.
  const TimeOffset adjust{0, 0, 1, 1, 0, 0};
  EXPECT_EQ(At(clock, 59, adjust), "2024-04-01 02:59:59");
  EXPECT_EQ(At(clock, 60, adjust), "2024-04-01 04:00:00");
  // Frame 0 shows 01:59:58 in the zone, and 59 seconds back gives 01:58:59.
  EXPECT_EQ(At(clock, 0, {0, 0, 0, 0, 0, -59}), "2024-03-31 01:58:59");
}

TEST_F(RecordingClockTest, WithoutAZoneTheMovieHeadersClockIsKept) {
  Parse(Utc(2024, 3, 31, 0, 59, 58));
  const RecordingClock none = RecordingClock::Resolve({}, mp4);
  // "From the file" for a file without an offset, and no fallback: UTC as without a zone.
  const RecordingClock noOffset = RecordingClock::Resolve({ZoneMode::kFromFile, ""}, mp4);
  // Both clocks must match GetFrameTimeCode for every frame and adjustment, including frames past
  // the 150, and must report offset 0.
  for (const RecordingClock* clock : {&none, &noOffset}) {
    EXPECT_FALSE(clock->zoned());
    EXPECT_EQ(clock->startSource(), StartSource::kMovieHeader);
    for (const TimeOffset& adjust : {TimeOffset{}, TimeOffset{1, -11, 16, -23, 59, -59}}) {
      for (uint32_t frame : {0u, 59u, 60u, 149u, 150u, 100000u}) {
        TimeCode a, b;
        uint32_t ta, tb, da, db;
        int32_t offset = -1;
        ASSERT_TRUE(clock->TimeCodeOf(mp4, frame, adjust, a, ta, da, &offset));
        ASSERT_TRUE(mp4.GetFrameTimeCode(frame, adjust, b, tb, db));
        // memcmp requires every byte of the two TimeCodes to agree, not just the printed fields.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << frame;
        EXPECT_EQ(offset, 0);
      }
    }
  }
  // Without a zone there are no notes; from-file mode without an offset gives one line that names
  // the file.
  EXPECT_TRUE(none.Notes(path).empty());
  EXPECT_EQ(
      Joined(noOffset.Notes(path)),
      "time: " + path.string() + " has no recording offset of its own; stamped in UTC instead.\n");
}

TEST_F(RecordingClockTest, APhonesCaptureDateStartsTheRecording) {
  // The header was written 17 s before the capture date says recording started.
  const auto withCapture = [](Box& moov) {
    moov.Add(test::MetaKeys({{std::string(kCaptureDateKey), "2019-06-01T11:25:57+0300"}}));
  };
  const int64_t header = Utc(2019, 6, 1, 8, 25, 40);
  const struct {
    const char* what;
    bool capture;
    ZoneChoice zone;
    const char* first;
    const char* description;
    const char* notes;  // the lines, with <file> for the path
  } cases[] = {
      {"its own offset",
       true,
       {ZoneMode::kFromFile, ""},
       "2019-06-01 11:25:57",
       "UTC+03:00, the recording's own offset",
       "time: Stamped in UTC+03:00, the recording's own offset.\n"
       "time: The recording starts at its capture date 2019-06-01T11:25:57+0300 "
       "(com.apple.quicktime.creationdate); the movie header says 2019-06-01 08:25:40 UTC.\n"},
      {"its own offset before the fallback",
       true,
       {ZoneMode::kFromFile, "Asia/Tokyo"},
       "2019-06-01 11:25:57",
       "UTC+03:00, the recording's own offset",
       nullptr},
      {"a chosen zone",
       true,
       {ZoneMode::kNamed, "Asia/Tokyo"},
       "2019-06-01 17:25:57",
       "Asia/Tokyo (UTC+09:00)",
       nullptr},
      {"the fallback for a file without one",
       false,
       {ZoneMode::kFromFile, "Europe/Berlin"},
       "2019-06-01 10:25:40",
       "Europe/Berlin (UTC+02:00, summer time)",
       "time: <file> has no recording offset of its own; Europe/Berlin stands in for it.\n"
       "time: Stamped in Europe/Berlin (UTC+02:00, summer time).\n"
       "time: The recording starts at the movie header's time, 2019-06-01 08:25:40 UTC.\n"},
      {"no zone keeps the header", true, {}, "2019-06-01 08:25:40", "UTC, no time zone", ""},
  };
  // The capture date sets the start whenever a zone mode is chosen. With its own offset it shows
  // as written. In Tokyo, 08:25:57 UTC + 9 h shows 17:25:57. Without a capture date, the fallback
  // Berlin shows the header, 08:25:40 + 2 h = 10:25:40. With no zone the header stays and the
  // notes are empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // nullptr becomes an empty std::function, so Parse adds no capture date.
    Parse(header, c.capture ? std::function<void(Box&)>(withCapture) : nullptr);
    const RecordingClock clock = RecordingClock::Resolve(c.zone, mp4);
    EXPECT_EQ(At(clock, 0), c.first);
    EXPECT_EQ(clock.Description(), c.description);
    const bool fromCapture = c.capture && c.zone.mode != ZoneMode::kNone;
    EXPECT_EQ(clock.startSource(),
              fromCapture ? StartSource::kCaptureDate : StartSource::kMovieHeader);
    if (c.notes) {
      std::string notes = c.notes;
      if (const size_t at = notes.find("<file>"); at != std::string::npos)
        notes.replace(at, 6, path.string());
      EXPECT_EQ(Joined(clock.Notes(path)), notes);
    }
  }
}

TEST_F(RecordingClockTest, ThisComputersZone) {
  Parse(Utc(2024, 7, 1, 12, 0, 0));
  test::ScopedEnvironment environment;
  // The computer's zone is taken from TZ: 12:00 UTC at -3 h shows 09:00.
  environment.Set("TZ", "America/Sao_Paulo");
  const RecordingClock clock = RecordingClock::Resolve({ZoneMode::kComputer, ""}, mp4);
  EXPECT_EQ(clock.Description(), "this computer's zone, America/Sao_Paulo (UTC-03:00)");
  EXPECT_EQ(At(clock, 0), "2024-07-01 09:00:00");
}

// The automatic zone: the first rule that applies to the file, one log line naming it.
TEST_F(RecordingClockTest, AutomaticTakesTheFirstRuleThatApplies) {
  test::ScopedEnvironment environment;
  // TZ makes this computer's zone +5:30, which the case without a fallback shows as 08:30.
  environment.Set("TZ", "Asia/Kolkata");
  // The returned lambda keeps its own copy of entries, so it stays usable after keys returns.
  const auto keys = [](std::vector<std::pair<std::string, std::string>> entries) {
    return [entries](Box& m) { m.Add(test::MetaKeys(entries)); };
  };
  // A null position writes only the version key, giving the phone case without a position.
  const auto android = [](const char* position) {
    return [position](Box& m) {
      m.Add(test::MetaKeys({{"com.android.version", "13"}}));
      if (position) {
        Box udta("udta");
        // Same layout as TextAtom but with a zero language word.
        udta.Add(Box("\xA9xyz").U16(uint16_t(std::strlen(position))).U16(0).Chars(position));
        m.Add(std::move(udta));
      }
    };
  };
  const std::string location(kLocationKey);
  const struct {
    const char* what;
    std::function<void(Box&)> moov;
    std::string fallback;
    ZoneRule rule;
    const char* frame0;
    const char* description;
  } cases[] = {
      {"an iPhone's capture date",
       keys({{"com.apple.quicktime.make", "Apple"},
             {std::string(kCaptureDateKey), "2024-07-01T06:00:10+0300"},
             {location, "+35.6895+139.6917/"}}),
       "", ZoneRule::kOwnOffset, "2024-07-01 06:00:10", "the phone's own offset, UTC+03:00"},
      {"an iPhone's position without a capture date",
       keys({{"com.apple.quicktime.make", "Apple"}, {location, "+35.6895+139.6917+040.000/"}}), "",
       ZoneRule::kPosition, "2024-07-01 12:00:00",
       "position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00)"},
      {"an Android phone in Tokyo", android("+35.6895+139.6917/"), "Europe/Paris",
       ZoneRule::kPosition, "2024-07-01 12:00:00",
       "position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00)"},
      // The same clip with its position moved to another continent: the zone follows it.
      {"the same phone in New York", android("+40.7128-074.0060/"), "Europe/Paris",
       ZoneRule::kPosition, "2024-06-30 23:00:00",
       "position 40.71 N 74.01 W, America/New_York (UTC-04:00, summer time)"},
      {"a zone newer than the tz database in use", android("+31.6904-106.4245/"), "",
       ZoneRule::kPosition, "2024-06-30 21:00:00",
       "position 31.69 N 106.42 W, America/Ciudad_Juarez, as America/Ojinaga (UTC-06:00, summer "
       "time)"},
      {"at sea", android("+30.0000-040.0000/"), "", ZoneRule::kPosition, "2024-07-01 00:00:00",
       "position 30.00 N 40.00 W, Etc/GMT+3 (UTC-03:00)"},
      {"an Android phone without a position", android(nullptr), "Europe/Paris", ZoneRule::kFallback,
       "2024-07-01 05:00:00",
       "an Android phone's UTC time without a position; the fallback zone Europe/Paris "
       "(UTC+02:00, summer time)"},
      {"... and no fallback: this computer's zone", android(nullptr), "", ZoneRule::kFallback,
       "2024-07-01 08:30:00",
       "an Android phone's UTC time without a position; this computer's zone Asia/Kolkata "
       "(UTC+05:30)"},
      {"a GoPro",
       [](Box& m) { m.Add(Box("udta").Add(Box("\xA9mak").U16(5).U16(0).Chars("GoPro"))); },
       "Europe/Paris", ZoneRule::kAsRecorded, "2024-07-01 03:00:00",
       "a GoPro camera, which records local time; shown as recorded"},
      {"a camera nobody knows, with a position",
       [](Box& m) {
         // A position with no maker is shown as recorded, so a position alone does not select the
         // position rule.
         m.Add(Box("udta").Add(Box("\xA9xyz").U16(18).U16(0).Chars("+35.6895+139.6917/")));
       },
       "Europe/Paris", ZoneRule::kAsRecorded, "2024-07-01 03:00:00",
       "a camera that records local time; shown as recorded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts at 03:00 UTC. The Tokyo position shows 12:00 (+9 h), New York shows the
    // previous day's 23:00 (-4 h), and the Paris fallback shows 05:00 (+2 h). This computer's
    // Kolkata zone shows 08:30, and the as-recorded rule leaves 03:00. Etc/GMT+3 means three hours
    // behind UTC, hence 00:00 at sea.
    Parse(Utc(2024, 7, 1, 3, 0, 0), c.moov);
    const RecordingClock clock = RecordingClock::Resolve({ZoneMode::kAutomatic, c.fallback}, mp4);
    EXPECT_EQ(clock.rule(), c.rule);
    EXPECT_EQ(At(clock, 0), c.frame0);
    EXPECT_EQ(clock.Description(), c.description);
    // These notes name the file by its file name only, not the full path used in the other tests.
    EXPECT_EQ(Joined(clock.Notes(dir / "clip.mp4")),
              std::string("time: clip.mp4: ") + c.description + ".\n");
    // ZoneInForceFor must give the same rule and text as Resolve for the same choice and file.
    const ZoneInForce inForce = ZoneInForceFor({ZoneMode::kAutomatic, c.fallback}, mp4);
    EXPECT_EQ(inForce.rule, c.rule);
    EXPECT_EQ(inForce.text, c.description);
  }
}

}  // namespace
}  // namespace quarvix
