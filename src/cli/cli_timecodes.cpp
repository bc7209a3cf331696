/*
 * Runs the timecodes command. It parses one MP4/MOV file, resolves a RecordingClock from the --tz
 * choice and the file, and prints one tab-separated line per frame in decode order. Each line
 * holds the index, the date and time with an optional UTC offset, and the frame number. --adjust
 * shifts every frame's time through TimeCodeOf. The listing stops early when stdout fails, and
 * ExitAfterOutput then reports that failure.
 */
#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"
#include "mp4/recording_clock.h"
#include "platform/time_zones.h"

namespace quarvix::cli {
namespace {

std::string Usage() {
  return std::string(
             "Usage: quarvix-cli timecodes FILE [--tz ZONE] [--adjust Y,M,D,h,m,s]\n"
             "\n"
             "Prints the recorded date and time of every frame in decode order, one line per "
             "frame:\n"
             "index, date and time, and the frame number (decode time in average frame "
             "durations).\n"
             "In a zone the time carries the zone's offset from UTC, which changes where summer\n"
             "time begins or ends.\n"
             "\n") +
         kZoneOptionHelp +
         "  --adjust Y,M,D,h,m,s   time adjustment added to every frame (years -99..99, months\n"
         "                         -11..11, days -16..16, hours -23..23, minutes and seconds\n"
         "                         -59..59), e.g. 0,0,0,-6,0,0 for UTC-6\n"
         "  --version              the versions of quarvix-cli and its libraries\n";
}

}  // namespace

// Only --tz, --adjust and the common options are known. The zone starts from DefaultZoneChoice and
// the adjustment from a default TimeOffset.
int RunTimecodes(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  const std::vector<std::string>& args = split.options;
  std::vector<std::string> files;
  std::string file;
  TimeOffset adjustment;
  ZoneChoice zone = DefaultZoneChoice();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    std::string error;
    if (int exitCode = 0; CommonOption("timecodes", arg, Usage(), exitCode)) return exitCode;
    if (MatchOption(args, i, "--adjust", value, error)) {
      if (error.empty()) ParseAdjust("--adjust", value, adjustment, error);
      if (!error.empty()) return UsageError("timecodes", error);
    } else if (MatchOption(args, i, "--tz", value, error)) {
      if (error.empty()) ParseZone("--tz", value, zone, error);
      if (!error.empty()) return UsageError("timecodes", error);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("timecodes", "unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  files.insert(files.end(), split.files.begin(), split.files.end());
  if (files.size() > 1) return UsageError("timecodes", "only one FILE may be given");
  // Names given after "--" count too, so exactly one file must be left in total.
  if (files.empty()) return UsageError("timecodes", "missing FILE");
  file = files.front();

  Mp4File mp4;
  std::string message;
  // Any result but kCheckOk writes the message to stderr and ends with kExitFailure.
  if (CheckVideoFile(mp4, file, kParseOnly, 0, message) != kCheckOk) {
    std::fputs(message.c_str(), stderr);
    return kExitFailure;
  }
  const RecordingClock clock = RecordingClock::Resolve(zone, mp4);
  // A non-empty note about the resolved clock goes to stderr, which keeps stdout to the listing
  // alone.
  if (const std::string standIn = clock.StandInNote(file); !standIn.empty())
    std::fprintf(stderr, "quarvix-cli timecodes: %s\n", standIn.c_str());
  const uint32_t frames = mp4.FrameCount();
  for (uint32_t i = 0; i < frames; ++i) {
    TimeCode time;
    uint32_t timescale = 0;
    uint32_t averageDuration = 0;
    int32_t offset = 0;
    // A frame with no recorded time ends the listing with kExitFailure; the lines already printed
    // stay on stdout.
    if (!clock.TimeCodeOf(mp4, i, adjustment, time, timescale, averageDuration, &offset)) {
      std::fprintf(stderr, "quarvix-cli timecodes: frame %u has no recorded time\n", i);
      return kExitFailure;
    }
    // The offset appears only for a zoned clock. It comes from the value TimeCodeOf filled in,
    // with the first three characters of its text dropped.
    const std::string zoneText = clock.zoned() ? " " + UtcOffsetText(offset).substr(3) : "";
    // Columns are separated by tabs: index, date and time with the optional offset, then frame
    // number.
    std::printf("%u\t%s%s\t%d\n", i, FormatDateTime(time).c_str(), zoneText.c_str(),
                time.frameNumber);
    // A reader that went away (a closed pipe) ends the listing.
    if (std::ferror(stdout)) break;
  }
  return ExitAfterOutput("timecodes");
}

}  // namespace quarvix::cli
