// What the window's file list shows of each video before it is stamped: its size, duration and
// recording time, found by the file check alone (no decoding), so that it is cheap enough for a
// list of hundreds of files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mp4/time_code.h"

namespace quarvix {

struct JobDescription;

struct FileSummary {
  // 0, or the file check's result code (CheckResult) with its message.
  int result = 0;
  std::string message;
  uint64_t bytes = 0;
  uint32_t frames = 0;
  double seconds = 0;  // the video track's duration; 0 when unknown
  // The recording time of the first frame as its stamp shows it (zone and adjustment applied);
  // false when the file holds no recording time.
  bool hasRecordingTime = false;
  TimeCode recorded;
};

FileSummary SummarizeVideoFile(const std::filesystem::path& path,
                               const JobDescription& description);

}  // namespace quarvix
