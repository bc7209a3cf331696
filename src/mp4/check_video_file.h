// The file check every consumer of a video goes through: open, scan, parse, index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mp4/time_code.h"

namespace quarvix {

class Mp4File;

enum CheckMode : int { kParseOnly = 0, kPreviewFrames = 1, kJobLoad = 2 };

// Result codes.
enum CheckResult : int {
  kCheckOk = 0,
  kCheckCannotOpen = 1,
  kCheckScanError = 2,
  kCheckNotMp4 = 3,
  kCheckMoovError = 4,
  kCheckHevc = -1,
  // The video is neither H.264 nor HEVC (MPEG-4 Part 2, ProRes, ...); the message names it.
  kCheckOtherCodec = 5,
};

// Runs the check on `file` and gives the result code; `message` receives the user text of a
// failure (empty on success). On success file.FrameCount() is the video track's frame count,
// for the caller to publish. Never throws.
int CheckVideoFile(Mp4File& file, const std::filesystem::path& path, CheckMode mode, int frame,
                   std::string& message);

// What the log and `info` say about a file whose movie header holds no creation time (0).
std::string NoRecordingTimeNote(const std::filesystem::path& path);

// The movie header's creation time as UTC seconds since 1970-01-01, read as
// StartTimeFromCreation reads it.
int64_t CreationInstant(uint32_t creationTime);

// The movie's start time in UTC from the movie header's creation time: seconds since 1904, or
// since 1970 when the value is too small to be a 1904-based time.
TimeCode StartTimeFromCreation(uint32_t creationTime);

}  // namespace quarvix
