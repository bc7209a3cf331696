/*
 * Resolves the instant a recording started and the table of UTC offsets it is shown in, from the
 * user's zone choice and the parsed file, then turns each frame's decode time into a wall-clock
 * time code. Resolve dispatches on ZoneMode. Automatic tries, in order, the file's capture date, a
 * camera that records local time, the GPS position and a fallback zone. SetSpan must set start_
 * and end_ before UseZone looks a zone up over that span. TimeCodeOf reads zoned_, start_ and
 * offsets_ for each frame, while Description, Notes and InForce put the same state into words.
 */
#include "mp4/recording_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "mp4/check_video_file.h"
#include "mp4/header_clock.h"
#include "mp4/mp4_file.h"
#include "platform/zone_boundaries.h"

namespace quarvix {
namespace {

// The zone's changes are looked up this far beyond the clip, so that a frame a decoder adds past
// the table still finds its offset.
constexpr int64_t kSpanSlack = 2 * 86400;
// Elapsed seconds and frame numbers are capped here, so adding them to start_ and casting
// frameNumber to int32_t stays in range.
constexpr int64_t kMaxElapsed = std::numeric_limits<int32_t>::max();

std::string DateTimeText(int64_t seconds) {
  const TimeCode t = TimeCodeFromSeconds(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// "35.69 N 139.69 E"
std::string PositionText(const GpsPosition& position) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %c %.2f %c", std::fabs(position.latitude),
                position.latitude < 0 ? 'S' : 'N', std::fabs(position.longitude),
                position.longitude < 0 ? 'W' : 'E');
  return text;
}

}  // namespace

RecordingClock RecordingClock::Resolve(const ZoneChoice& choice, const Mp4File& mp4) {
  RecordingClock clock;
  clock.mode_ = choice.mode;
  // Set in every mode, so Notes can quote the header's time even when a capture date gives the
  // start.
  clock.headerInstant_ = CreationInstant(mp4.creationTime);
  // With zoned_ left false, TimeCodeOf hands every frame to GetFrameTimeCode.
  if (choice.mode == ZoneMode::kNone) return clock;
  if (choice.mode == ZoneMode::kAutomatic) {
    clock.Automatic(choice, mp4);
    return clock;
  }
  clock.rule_ = ZoneRule::kChosenZone;

  const CaptureDate* capture = mp4.captureDate ? &*mp4.captureDate : nullptr;
  std::string zone;
  switch (choice.mode) {
    case ZoneMode::kNamed:
      zone = choice.zone;
      break;
    case ZoneMode::kComputer:
      zone = ComputerTimeZoneId();
      if (zone.empty()) {
        clock.standIn_ = "this computer's time zone cannot be told; stamped in UTC instead";
        return clock;
      }
      break;
    case ZoneMode::kFromFile:
      // A capture date leaves zone empty here, which sends this case to the fixed-offset branch
      // below.
      if (capture) break;
      if (choice.zone.empty()) {
        clock.standIn_ = "has no recording offset of its own; stamped in UTC instead";
        clock.standInForFile_ = true;
        return clock;
      }
      zone = choice.zone;
      clock.standIn_ = "has no recording offset of its own; " + zone + " stands in for it";
      clock.standInForFile_ = true;
      break;
    case ZoneMode::kNone:
    case ZoneMode::kAutomatic:
      break;
  }

  clock.SetSpan(mp4, capture);
  if (zone.empty()) {
    // A single entry, not summer time: OffsetAt returns it for every instant, even before start_.
    clock.offsets_ = {{clock.start_, capture->offset, false}};
    clock.zoned_ = true;
    return clock;
  }
  clock.UseZone(zone);
  return clock;
}

void RecordingClock::SetSpan(const Mp4File& mp4, const CaptureDate* capture) {
  start_ = capture ? capture->instant : headerInstant_;
  source_ = capture ? StartSource::kCaptureDate : StartSource::kMovieHeader;
  if (capture) captureText_ = capture->text;
  // Whole seconds only: 900000 ticks at timescale 90000 gives end_ = start_ + 10; a zero timescale
  // gives an empty span.
  const uint64_t elapsed = mp4.videoTimescale ? mp4.videoDuration / mp4.videoTimescale : 0;
  end_ = start_ + static_cast<int64_t>(std::min<uint64_t>(elapsed, kMaxElapsed));
}

bool RecordingClock::UseZone(const std::string& zone) {
  // The window reaches kSpanSlack past each end of the span.
  if (!ZoneOffsets(zone, start_ - kSpanSlack, end_ + kSpanSlack, offsets_)) {
    standIn_ = "the time zone " + zone + " is unknown; stamped in UTC instead";
    // Reverts the start source because an unzoned clock takes its times from the movie header
    // path.
    source_ = StartSource::kMovieHeader;
    return false;
  }
  zone_ = zone;
  zoned_ = true;
  return true;
}

void RecordingClock::Automatic(const ZoneChoice& choice, const Mp4File& mp4) {
  // A capture date wins over every other automatic rule and fixes the offset without a zone name.
  if (mp4.captureDate) {
    rule_ = ZoneRule::kOwnOffset;
    SetSpan(mp4, &*mp4.captureDate);
    offsets_ = {{start_, mp4.captureDate->offset, false}};
    zoned_ = true;
    ruleText_ = "the phone's own offset";
    return;
  }
  const HeaderMaker maker = IdentifyHeaderMaker(mp4.tags);
  // A local-time camera stays unzoned, so its times pass through GetFrameTimeCode as recorded.
  if (!maker.utc) {
    rule_ = ZoneRule::kAsRecorded;
    ruleText_ = (maker.name.empty() ? std::string("a camera that records local time")
                                    : maker.name + ", which records local time") +
                "; shown as recorded";
    return;
  }
  SetSpan(mp4, nullptr);
  if (const std::optional<GpsPosition>& position = mp4.tags.position) {
    const PositionZone at = TimeZoneAtPosition(position->latitude, position->longitude);
    const std::string zone = KnownZoneFor(at.zone);
    if (!zone.empty()) {
      rule_ = ZoneRule::kPosition;
      ruleText_ = "position " + PositionText(*position);
      // positionZone_ is kept only when the database's zone differs, so ZoneText can show both
      // names.
      if (zone != at.zone) positionZone_ = at.zone;
      // If UseZone fails, control falls through to the fallback, which clears the positionZone_
      // and standIn_ left by the failed attempt.
      if (UseZone(zone)) return;
    }
  }
  rule_ = ZoneRule::kFallback;
  ruleText_ = maker.name + "'s UTC time without a position; ";
  positionZone_.clear();
  standIn_.clear();
  // An empty fallback choice means this computer's zone.
  const std::string zone = choice.zone.empty() ? ComputerTimeZoneId() : choice.zone;
  ruleText_ += choice.zone.empty() ? "this computer's zone" : "the fallback zone";
  if (zone.empty()) {
    ruleText_ += " cannot be told, so UTC";
    return;
  }
  // On failure the clock stays unzoned in UTC, and the rule text says why.
  if (!UseZone(zone)) ruleText_ += " " + zone + " is unknown, so UTC";
}

// upper_bound finds the first entry starting after `instant`; the entry before it is in force.
// With entries from 100 (+3600) and 200 (+7200), instant 150 gives +3600, 200 gives +7200, and 50
// falls back to the first entry, +3600.
int32_t RecordingClock::OffsetAt(int64_t instant) const {
  if (offsets_.empty()) return 0;
  const auto after =
      std::upper_bound(offsets_.begin(), offsets_.end(), instant,
                       [](int64_t t, const ZoneOffset& offset) { return t < offset.from; });
  return after == offsets_.begin() ? offsets_.front().offset : (after - 1)->offset;
}

bool RecordingClock::TimeCodeOf(const Mp4File& mp4, uint32_t index, const TimeOffset& adjustment,
                                TimeCode& out, uint32_t& timescale, uint32_t& averageDuration,
                                int32_t* utcOffset) const {
  if (!zoned_) {
    if (utcOffset) *utcOffset = 0;
    return mp4.GetFrameTimeCode(index, adjustment, out, timescale, averageDuration);
  }
  int64_t decodeTime;
  if (!mp4.DecodeTimeOf(index, decodeTime)) return false;
  // Only whole seconds of the decode time move the instant; the offset is looked up for that
  // instant.
  const int64_t instant = start_ + std::min<int64_t>(decodeTime / mp4.videoTimescale, kMaxElapsed);
  const int32_t offset = OffsetAt(instant);
  // The wall-clock fields come from the instant shifted by the offset, and the user's adjustment
  // is added after that.
  TimeCode time = TimeCodeFromSeconds(instant + offset);
  AddTimeOffset(time, adjustment);
  // For example, decodeTime 3003 with averageFrameDuration 1001 gives frame 2.
  time.frameNumber =
      static_cast<int32_t>(std::min<int64_t>(decodeTime / mp4.averageFrameDuration, kMaxElapsed));
  out = time;
  timescale = mp4.videoTimescale;
  averageDuration = mp4.averageFrameDuration;
  if (utcOffset) *utcOffset = offset;
  return true;
}

std::string RecordingClock::OffsetText(const ZoneOffset& offset) const {
  return UtcOffsetText(offset.offset) + (offset.summerTime ? ", summer time" : "");
}

std::string RecordingClock::ZoneText() const {
  const std::string name = positionZone_.empty() ? zone_ : positionZone_ + ", as " + zone_;
  std::string text = name + " (";
  const auto first =
      std::upper_bound(offsets_.begin(), offsets_.end(), start_,
                       [](int64_t t, const ZoneOffset& offset) { return t < offset.from; });
  // The offset in force at start_ is found with the same rule as OffsetAt; the loop then appends
  // each change that begins no later than end_, dated in its own new offset.
  auto offset = first == offsets_.begin() ? first : first - 1;
  text += OffsetText(*offset);
  for (++offset; offset != offsets_.end() && offset->from <= end_; ++offset)
    text += "; " + OffsetText(*offset) + " from " + DateTimeText(offset->from + offset->offset);
  return text + ")";
}

std::string RecordingClock::Description() const {
  if (mode_ == ZoneMode::kAutomatic) {
    switch (rule_) {
      case ZoneRule::kOwnOffset:
        return ruleText_ + ", " + UtcOffsetText(offsets_.front().offset);
      case ZoneRule::kPosition:
      case ZoneRule::kFallback:
        // The position rule's text ends with the position, so a comma follows it; the fallback
        // text ends with the zone's source, so a space suffices.
        return zoned_ ? ruleText_ + (rule_ == ZoneRule::kPosition ? ", " : " ") + ZoneText()
                      : ruleText_;
      default:
        return ruleText_;
    }
  }
  if (!zoned_) return "UTC, no time zone";
  // Zoned without a zone name is the fixed-offset case from the capture date.
  if (zone_.empty()) return UtcOffsetText(offsets_.front().offset) + ", the recording's own offset";
  return (mode_ == ZoneMode::kComputer ? "this computer's zone, " : "") + ZoneText();
}

ZoneInForce RecordingClock::InForce() const {
  ZoneInForce in;
  in.rule = rule_;
  in.zone = zoned_ ? zone_ : std::string();
  in.offset = zoned_ ? OffsetAt(start_) : 0;
  in.text = Description();
  return in;
}

std::string RecordingClock::StandInNote(const std::filesystem::path& file) const {
  if (standIn_.empty()) return {};
  // The full path is prepended only when the note concerns the file rather than the chosen zone.
  return (standInForFile_ ? file.string() + " " : "") + standIn_ + ".";
}

std::vector<std::string> RecordingClock::Notes(const std::filesystem::path& file) const {
  if (mode_ == ZoneMode::kNone) return {};
  // Automatic mode always gives exactly one line, zoned or not.
  if (mode_ == ZoneMode::kAutomatic)
    return {"time: " + file.filename().string() + ": " + Description() + "."};
  std::vector<std::string> lines;
  if (!standIn_.empty()) lines.push_back("time: " + StandInNote(file));
  if (!zoned_) return lines;
  lines.push_back("time: Stamped in " + Description() + ".");
  if (source_ == StartSource::kCaptureDate) {
    lines.push_back("time: The recording starts at its capture date " + captureText_ + " (" +
                    std::string(kCaptureDateKey) + "); the movie header says " +
                    DateTimeText(headerInstant_) + " UTC.");
  } else {
    lines.push_back("time: The recording starts at the movie header's time, " +
                    DateTimeText(start_) + " UTC.");
  }
  return lines;
}

ZoneInForce ZoneInForceFor(const ZoneChoice& choice, const Mp4File& mp4) {
  // A whole clock is resolved just to report its rule, zone and offset.
  return RecordingClock::Resolve(choice, mp4).InForce();
}

}  // namespace quarvix
