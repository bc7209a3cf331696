/*
 * Fills a FileSummary for one video from its size on disk and a parse-only file check, with no
 * decoding. Each step can end the summary early: a failed check keeps only the size, result and
 * message, and a file with no frames gets no recording time.
 */
#include "engine/file_summary.h"

#include <system_error>

#include "mp4/check_video_file.h"
#include "mp4/mp4_file.h"
#include "mp4/recording_clock.h"
#include "settings/job_description.h"

namespace quarvix {

FileSummary SummarizeVideoFile(const std::filesystem::path& path,
                               const JobDescription& description) {
  FileSummary summary;
  std::error_code ec;
  // A size that cannot be read leaves bytes at 0 rather than failing the summary.
  const uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (!ec) summary.bytes = bytes;
  Mp4File mp4;
  summary.result = CheckVideoFile(mp4, path, kParseOnly, 0, summary.message);
  if (summary.result != kCheckOk) return summary;
  summary.frames = mp4.FrameCount();
  // A zero timescale leaves seconds at 0; for example, a duration of 90000 at timescale 30000
  // gives 3.0 s.
  if (mp4.videoTimescale != 0)
    summary.seconds = static_cast<double>(mp4.videoDuration) / mp4.videoTimescale;
  if (summary.frames == 0) return summary;
  const RecordingClock clock = RecordingClock::Resolve(description.zone, mp4);
  uint32_t timescale = 0, averageDuration = 0;
  // A file without a creation time of its own is only "1904-01-01" or "1970-01-01".
  const bool timeless = mp4.creationTime == 0 && clock.startSource() != StartSource::kCaptureDate;
  // TimeCodeOf returning false also leaves hasRecordingTime false; the timescale and average
  // duration it fills are not used here.
  summary.hasRecordingTime =
      !timeless && clock.TimeCodeOf(mp4, 0, description.adjustment, summary.recorded, timescale,
                                    averageDuration);
  return summary;
}

}  // namespace quarvix
