#include <cstdio>
#include <string>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"

namespace quarvix::cli {
namespace {

constexpr const char* kUsage =
    "Usage: quarvix-cli info FILE [--json]\n"
    "\n"
    "Checks an MP4/MOV file as a stamping job would and prints what it found: frames, start\n"
    "time (UTC, before any adjustment), video timescale, average frame duration, rotation,\n"
    "GOP length, H.264 profile and level, and whether there is audio.\n"
    "\n"
    "  --json       one JSON object instead of 'key: value' lines\n"
    "  --version    the versions of quarvix-cli and its libraries\n";

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
  const SplitArguments split = SplitAtDoubleDash(arguments);
  std::vector<std::string> files;
  std::string file;
  bool json = false;
  for (const std::string& arg : split.options) {
    if (int exitCode = 0; CommonOption("info", arg, kUsage, exitCode)) return exitCode;
    if (arg == "--json") {
      json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("info", "unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  files.insert(files.end(), split.files.begin(), split.files.end());
  if (files.size() > 1) return UsageError("info", "only one FILE may be given");
  if (files.empty()) return UsageError("info", "missing FILE");
  file = files.front();

  Mp4File mp4;
  std::string message;
  if (CheckVideoFile(mp4, file, kParseOnly, 0, message) != kCheckOk) {
    std::fputs(message.c_str(), stderr);
    return kExitFailure;
  }
  const std::string start = FormatDateTime(mp4.startTime);
  const char* audio = mp4.SoundTrack() ? "yes" : "no";
  // A clip without a recording time is stamped from 1970 on; that is worth a note.
  const std::string note = mp4.creationTime == 0 ? NoRecordingTimeNote(file) : "";
  if (json) {
    std::printf(
        "{\"frames\": %u, \"start\": \"%s\", \"timescale\": %u, \"average frame duration\": %u, "
        "\"rotation\": %d, \"gop\": %u, \"profile\": %u, \"level\": %u, \"audio\": \"%s\", "
        "\"recording time\": %s}\n",
        mp4.FrameCount(), start.c_str(), mp4.videoTimescale, mp4.averageFrameDuration,
        mp4.VideoRotation(), mp4.gopLength, unsigned{mp4.profile}, unsigned{mp4.level}, audio,
        note.empty() ? "true" : "false");
  } else {
    std::printf(
        "frames: %u\nstart: %s\ntimescale: %u\naverage frame duration: %u\nrotation: %d\n"
        "gop: %u\nprofile: %u\nlevel: %u\naudio: %s\n",
        mp4.FrameCount(), start.c_str(), mp4.videoTimescale, mp4.averageFrameDuration,
        mp4.VideoRotation(), mp4.gopLength, unsigned{mp4.profile}, unsigned{mp4.level}, audio);
    if (!note.empty()) std::printf("note: %s\n", note.c_str());
  }
  return ExitAfterOutput("info");
}

}  // namespace quarvix::cli
