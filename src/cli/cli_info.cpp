/*
 * Implements the info command. It parses one MP4/MOV file the way a stamping job would and prints
 * its properties. It also prints the time zone rule that RecordingClock resolves for the file and
 * the first frame's time under that rule. Arguments after "--" always count as files. Output is
 * either "key: value" lines or a single JSON object. The exit code comes from ExitAfterOutput, or
 * is the failure code when the file does not pass the check.
 */
#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"
#include "mp4/recording_clock.h"
#include "platform/time_zones.h"

namespace quarvix::cli {
namespace {

std::string Usage() {
  // The usage text is built as a std::string so that the shared zone-option help can be joined
  // into it.
  return std::string(
             "Usage: quarvix-cli info FILE [--tz ZONE] [--json]\n"
             "\n"
             "Checks an MP4/MOV file as a stamping job would and prints what it found: frames, "
             "start\n"
             "time (UTC, before any adjustment), video timescale, average frame duration, "
             "rotation,\n"
             "GOP length, H.264 profile and level, and whether there is audio. A phone's capture\n"
             "date (com.apple.quicktime.creationdate) follows with the offset it was recorded "
             "in.\n"
             "Then the time zone the stamps show, by which rule (--tz auto, the default, decides\n"
             "per file), and the first frame's time in it.\n"
             "\n") +
         kZoneOptionHelp +
         "  --json                 one JSON object instead of 'key: value' lines\n"
         "  --version              the versions of quarvix-cli and its libraries\n";
}

// "2019-06-01 11:25:57 +03:00 (UTC+03:00; 2019-06-01 08:25:57 UTC)"
std::string CaptureText(const CaptureDate& capture) {
  // The local time is the instant plus the offset. Dropping the first three characters of the
  // offset text leaves only the signed offset after the local time.
  return FormatDateTime(TimeCodeFromSeconds(capture.instant + capture.offset)) + " " +
         UtcOffsetText(capture.offset).substr(3) + " (" + UtcOffsetText(capture.offset) + "; " +
         FormatDateTime(TimeCodeFromSeconds(capture.instant)) + " UTC)";
}

const char* RuleName(ZoneRule rule) {
  switch (rule) {
    case ZoneRule::kNoZone:
      return "none";
    case ZoneRule::kChosenZone:
      return "chosen zone";
    case ZoneRule::kOwnOffset:
      return "own offset";
    case ZoneRule::kPosition:
      return "position";
    case ZoneRule::kFallback:
      return "fallback zone";
    case ZoneRule::kAsRecorded:
      return "as recorded";
  }
  // Reached only for a value outside the enum.
  return "none";
}

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  const std::vector<std::string>& args = split.options;
  std::vector<std::string> files;
  std::string file;
  bool json = false;
  ZoneChoice zone = DefaultZoneChoice();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value, error;
    if (int exitCode = 0; CommonOption("info", arg, Usage(), exitCode)) return exitCode;
    if (MatchOption(args, i, "--tz", value, error)) {
      if (error.empty()) ParseZone("--tz", value, zone, error);
      if (!error.empty()) return UsageError("info", error);
    } else if (arg == "--json") {
      json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("info", "unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  // Files after "--" are added after the ones found among the options, then exactly one file is
  // required.
  files.insert(files.end(), split.files.begin(), split.files.end());
  if (files.size() > 1) return UsageError("info", "only one FILE may be given");
  if (files.empty()) return UsageError("info", "missing FILE");
  file = files.front();

  Mp4File mp4;
  std::string message;
  // The check only parses the file. When it fails, its message is printed unchanged and the
  // command fails.
  if (CheckVideoFile(mp4, file, kParseOnly, 0, message) != kCheckOk) {
    std::fputs(message.c_str(), stderr);
    return kExitFailure;
  }
  const std::string start = FormatDateTime(mp4.startTime);
  const char* audio = mp4.SoundTrack() ? "yes" : "no";
  const std::string capture = mp4.captureDate ? CaptureText(*mp4.captureDate) : "";
  const RecordingClock clock = RecordingClock::Resolve(zone, mp4);
  std::string zonedStart;
  TimeCode first;
  uint32_t timescale = 0, averageDuration = 0;
  int32_t offset = 0;
  // When no time code can be found for frame 0, zonedStart stays empty.
  if (clock.TimeCodeOf(mp4, 0, {}, first, timescale, averageDuration, &offset))
    zonedStart = FormatDateTime(first) + (clock.zoned() ? " " + UtcOffsetText(offset).substr(3)
                                          : clock.rule() == ZoneRule::kAsRecorded ? " (as recorded)"
                                                                                  : " UTC");
  // A clip without a recording time is stamped from 1970 on; that is worth a note.
  const bool timeless =
      !HasRecordingTime(mp4.creationTime) && clock.startSource() != StartSource::kCaptureDate;
  const std::string note = timeless ? NoRecordingTimeNote(file) : "";
  if (json) {
    std::string extra;
    if (!capture.empty()) extra += ", \"capture date\": " + JsonString(capture);
    extra += ", \"rule\": " + JsonString(RuleName(clock.rule())) +
             ", \"zone\": " + JsonString(clock.Description()) +
             ", \"zoned start\": " + JsonString(zonedStart);
    // "recording time" is true exactly when no timeless note was made. The capture date, when
    // there is one, and the zone fields are added at the end of the object.
    std::printf(
        "{\"frames\": %u, \"start\": \"%s\", \"timescale\": %u, \"average frame duration\": %u, "
        "\"rotation\": %d, \"gop\": %u, \"profile\": %u, \"level\": %u, \"audio\": \"%s\", "
        "\"recording time\": %s%s}\n",
        mp4.FrameCount(), start.c_str(), mp4.videoTimescale, mp4.averageFrameDuration,
        mp4.VideoRotation(), mp4.gopLength, unsigned{mp4.profile}, unsigned{mp4.level}, audio,
        note.empty() ? "true" : "false", extra.c_str());
  } else {
    std::printf(
        "frames: %u\nstart: %s\ntimescale: %u\naverage frame duration: %u\nrotation: %d\n"
        "gop: %u\nprofile: %u\nlevel: %u\naudio: %s\n",
        mp4.FrameCount(), start.c_str(), mp4.videoTimescale, mp4.averageFrameDuration,
        mp4.VideoRotation(), mp4.gopLength, unsigned{mp4.profile}, unsigned{mp4.level}, audio);
    if (!capture.empty()) std::printf("capture date: %s\n", capture.c_str());
    std::printf("rule: %s\nzone: %s\nzoned start: %s\n", RuleName(clock.rule()),
                clock.Description().c_str(), zonedStart.c_str());
    if (const std::string standIn = clock.StandInNote(file); !standIn.empty())
      std::printf("note: %s\n", standIn.c_str());
    if (!note.empty()) std::printf("note: %s\n", note.c_str());
  }
  return ExitAfterOutput("info");
}

}  // namespace quarvix::cli
