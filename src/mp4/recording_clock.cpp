#include "mp4/recording_clock.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"

namespace quarvix {
namespace {

// The zone's changes are looked up this far beyond the clip, so that a frame a decoder adds past
// the table still finds its offset.
constexpr int64_t kSpanSlack = 2 * 86400;
constexpr int64_t kMaxElapsed = std::numeric_limits<int32_t>::max();

std::string DateTimeText(int64_t seconds) {
  const TimeCode t = TimeCodeFromSeconds(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace

RecordingClock RecordingClock::Resolve(const ZoneChoice& choice, const Mp4File& mp4) {
  RecordingClock clock;
  clock.mode_ = choice.mode;
  clock.headerInstant_ = CreationInstant(mp4.creationTime);
  if (choice.mode == ZoneMode::kNone) return clock;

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
      break;
  }

  clock.start_ = capture ? capture->instant : clock.headerInstant_;
  clock.source_ = capture ? StartSource::kCaptureDate : StartSource::kMovieHeader;
  if (capture) clock.captureText_ = capture->text;
  const uint64_t elapsed = mp4.videoTimescale ? mp4.videoDuration / mp4.videoTimescale : 0;
  clock.end_ = clock.start_ + static_cast<int64_t>(std::min<uint64_t>(elapsed, kMaxElapsed));
  if (zone.empty()) {
    clock.offsets_ = {{clock.start_, capture->offset, false}};
  } else if (!ZoneOffsets(zone, clock.start_ - kSpanSlack, clock.end_ + kSpanSlack,
                          clock.offsets_)) {
    clock.standIn_ = "the time zone " + zone + " is unknown; stamped in UTC instead";
    clock.source_ = StartSource::kMovieHeader;
    return clock;
  }
  clock.zone_ = zone;
  clock.zoned_ = true;
  return clock;
}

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
  const int64_t instant = start_ + std::min<int64_t>(decodeTime / mp4.videoTimescale, kMaxElapsed);
  const int32_t offset = OffsetAt(instant);
  TimeCode time = TimeCodeFromSeconds(instant + offset);
  AddTimeOffset(time, adjustment);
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

std::string RecordingClock::Description() const {
  if (!zoned_) return "UTC, no time zone";
  if (zone_.empty()) return UtcOffsetText(offsets_.front().offset) + ", the recording's own offset";
  std::string text = mode_ == ZoneMode::kComputer ? "this computer's zone, " : "";
  text += zone_ + " (";
  const auto first =
      std::upper_bound(offsets_.begin(), offsets_.end(), start_,
                       [](int64_t t, const ZoneOffset& offset) { return t < offset.from; });
  auto offset = first == offsets_.begin() ? first : first - 1;
  text += OffsetText(*offset);
  for (++offset; offset != offsets_.end() && offset->from <= end_; ++offset)
    text += "; " + OffsetText(*offset) + " from " + DateTimeText(offset->from + offset->offset);
  return text + ")";
}

std::string RecordingClock::StandInNote(const std::filesystem::path& file) const {
  if (standIn_.empty()) return {};
  return (standInForFile_ ? file.string() + " " : "") + standIn_ + ".";
}

std::vector<std::string> RecordingClock::Notes(const std::filesystem::path& file) const {
  if (mode_ == ZoneMode::kNone) return {};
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

}  // namespace quarvix
