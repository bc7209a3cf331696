// The file check every consumer of a video goes through: open, scan, parse, index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mp4/time_code.h"

namespace quarvix {

class InputFile;
class Mp4File;
struct Mp4Track;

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
// The same on an input already open (a job's or the preview's), named `path` in messages; a null
// `input` is a file that could not be opened.
int CheckVideoFile(Mp4File& file, const std::shared_ptr<const InputFile>& input,
                   const std::filesystem::path& path, CheckMode mode, int frame,
                   std::string& message);

// The video track that the file check, the time codes, the decoder and the output all use: the
// first enabled H.264 track; else the first H.264 track; else the first video track (whose
// codec then refuses the file). -1 when there is no video track.
int ChooseVideoTrack(const std::vector<Mp4Track>& tracks);

// The log line for a file with several video tracks, naming the one stamped; empty otherwise.
std::string VideoTrackNote(const Mp4File& file, const std::filesystem::path& path);

// What the log and `info` say about a file whose movie header holds no recording time.
std::string NoRecordingTimeNote(const std::filesystem::path& path);

// The movie header's creation time as UTC seconds since 1970-01-01: counted from 1904, or from
// 1970 when the value is too small to be a 1904-based time. 0 for a time past 9999.
int64_t CreationInstant(uint64_t creationTime);

// Whether the movie header's creation time names a moment: 0 and 1970-01-01 00:00:00 (the
// 1904-based 2082844800) are what cameras without a clock write.
bool HasRecordingTime(uint64_t creationTime);

// The movie's start time in UTC from the movie header's creation time (see CreationInstant).
TimeCode StartTimeFromCreation(uint64_t creationTime);

}  // namespace quarvix
