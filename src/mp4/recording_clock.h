// The clock a recording's frames are read from: the instant the recording started and the zone
// its wall-clock times are shown in. Without a zone it is the movie header's UTC time plus the
// adjustment, exactly as Mp4File::GetFrameTimeCode gives it. With one, each frame's instant
// (start plus its whole seconds) is turned into the zone's wall-clock time, summer time
// included, and the adjustment applies after that, so a camera clock that was wrong stays
// fixable. The zone's offsets are worked out once, for the clip's span, not per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mp4/time_code.h"
#include "platform/time_zones.h"
#include "settings/placement.h"

namespace quarvix {

class Mp4File;
struct CaptureDate;

enum class StartSource {
  kMovieHeader,  // the movie header's creation time
  kCaptureDate,  // com.apple.quicktime.creationdate, which is when recording started
};

// Which rule gave a file its zone.
enum class ZoneRule {
  kNoZone,      // no zone chosen: the movie header's UTC time
  kChosenZone,  // the zone the user chose (named, this computer's, or from the file)
  kOwnOffset,   // automatic: the recording's own offset (its capture date)
  kPosition,    // automatic: the zone at the file's GPS position
  kFallback,    // automatic: a UTC file without a position, in the fallback zone
  kAsRecorded,  // automatic: a camera that records local time, shown as recorded
};

// The rule and zone in force for one file, as the window, `info`, the preview and the job's
// log all say it.
struct ZoneInForce {
  ZoneRule rule = ZoneRule::kNoZone;
  std::string zone;    // the tz id; empty for a fixed offset and without a zone
  int32_t offset = 0;  // from UTC at the recording's start, seconds east
  std::string text;    // "position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00)"
};

class RecordingClock {
 public:
  // No zone.
  RecordingClock() = default;

  // The clock of a parsed file under the user's choice. With any zone, a capture date the file
  // holds is the recording's start; "from the file" shows it in its own offset, else in the
  // fallback zone, else in UTC as without a zone. A zone that cannot be resolved leaves the
  // clock without one and says so in Notes.
  static RecordingClock Resolve(const ZoneChoice& choice, const Mp4File& mp4);

  // Whether frames go through a zone (false: GetFrameTimeCode's own path).
  bool zoned() const { return zoned_; }
  StartSource startSource() const { return source_; }
  ZoneRule rule() const { return rule_; }
  ZoneInForce InForce() const;

  // The frame's time code, as GetFrameTimeCode gives it without a zone. `utcOffset`, when
  // given, receives the offset from UTC the frame was shown in (0 without a zone). False when
  // the file has no usable time base.
  bool TimeCodeOf(const Mp4File& mp4, uint32_t index, const TimeOffset& adjustment, TimeCode& out,
                  uint32_t& timescale, uint32_t& averageDuration,
                  int32_t* utcOffset = nullptr) const;

  // The zone in force at the start, and any change within the clip, for an information box:
  // "Europe/Berlin (UTC+02:00, summer time)". Under the automatic choice it names the rule too:
  // "position 35.69 N 139.69 E, Asia/Tokyo (UTC+09:00)".
  std::string Description() const;

  // Which zone stood in for the one chosen when that was not there (the file's own offset, this
  // computer's zone); empty when none had to.
  std::string StandInNote(const std::filesystem::path& file) const;

  // Lines for the log, each starting "time: ": the stand-in note, which zone the file was
  // stamped in, and where its start came from. None without a zone choice. Under the automatic
  // choice one line naming the rule and the zone: "time: clip.mp4: position ...".
  std::vector<std::string> Notes(const std::filesystem::path& file) const;

 private:
  void Automatic(const ZoneChoice& choice, const Mp4File& mp4);
  // The recording's span: from the capture date when given, else from the movie header.
  void SetSpan(const Mp4File& mp4, const CaptureDate* capture);
  // Goes through `zone` over the span; false (with a stand-in note) when it is unknown.
  bool UseZone(const std::string& zone);
  int32_t OffsetAt(int64_t instant) const;
  std::string OffsetText(const ZoneOffset& offset) const;
  std::string ZoneText() const;

  bool zoned_ = false;
  ZoneMode mode_ = ZoneMode::kNone;
  std::string zone_;   // the tz id in force; empty for a fixed offset
  int64_t start_ = 0;  // UTC seconds of the first sample
  int64_t end_ = 0;    // of the end of the last
  StartSource source_ = StartSource::kMovieHeader;
  std::vector<ZoneOffset> offsets_;  // ordered by `from`; the first covers the start
  std::string captureText_;
  int64_t headerInstant_ = 0;
  std::string standIn_;          // why the zone shown is not the one chosen; empty when it is
  bool standInForFile_ = false;  // standIn_ is about the file (it follows the file's name)
  ZoneRule rule_ = ZoneRule::kNoZone;
  std::string ruleText_;      // automatic: what the rule found ("position 35.69 N 139.69 E")
  std::string positionZone_;  // the zone at the position when the tz database in use lacks it
};

// The rule and zone in force for a parsed file under `choice`.
ZoneInForce ZoneInForceFor(const ZoneChoice& choice, const Mp4File& mp4);

}  // namespace quarvix
