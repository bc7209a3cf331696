// One input file's run through the worker threads, and how the job reports to whoever started
// it.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp4/recording_clock.h"
#include "pipeline/job_reporter.h"
#include "platform/log.h"
#include "platform/status.h"

namespace quarvix {

struct FormatTables;
struct JobDescription;
struct JobState;
class InputFile;
class TemporaryOutput;

// A worker thread's exit code when it failed (0 when it ended well); it stays inside the engine:
// what a user reads is the job's Status.
inline constexpr uint32_t kEFail = 0x80004005u;

struct StampJob {
  // Null: the job reports to no one, and stops its own stages when one fails.
  JobReporter* reporter = nullptr;
  // The first failure a stage or check said (kOk while none did); read it with JobFailure.
  Status failure;
  std::filesystem::path inputPath;
  // The input, opened once at the job's start; every stage reads through it. Null when it
  // could not be opened (the file check then says so).
  std::shared_ptr<const InputFile> input;
  // The name the output is meant to get; on return from RunFile the name it got (empty when the
  // job left no output).
  std::filesystem::path outputPath;
  // The file being written, under its temporary name until the job succeeded.
  std::shared_ptr<TemporaryOutput> output;
  uint32_t decodedWidth = 0;
  uint32_t decodedHeight = 0;
  // 1 x 1 means the source size; the probe puts the decoded size in its place.
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  uint32_t rateNumerator = 0;
  uint32_t rateDenominator = 0;
  uint32_t aspectNumerator = 0;
  uint32_t aspectDenominator = 0;
  int32_t bitrate = 0;         // bits per second
  int64_t sampleDuration = 0;  // 100 ns units
  bool progressive = false;
  // What the output takes over from the source, read by the probe: the video stream's time
  // base, its colour tags (FFmpeg's enumeration values) and the container's creation_time tag.
  int32_t timeBaseNumerator = 0;
  int32_t timeBaseDenominator = 0;
  // Where the video's first picture is shown on the file's timeline (an edit list or a late
  // first sample), 100 ns units.
  int64_t videoStartTime = 0;
  int32_t colorPrimaries = 2;  // unspecified
  int32_t colorTransfer = 2;
  int32_t colorSpace = 2;
  std::string creationTimeTag;
  // The container tags the output keeps (GPS position, make, model, ...), by libavformat's names.
  std::vector<std::pair<std::string, std::string>> sourceTags;
  int32_t hasAudio = 0;
  // The codec of a sound track the probe found but could not read; empty when there is none.
  std::string unreadableSound;
  // Lines about what the output does not keep as the source had it (a size taken down to
  // even), said once the output is complete.
  std::vector<std::string> outputNotes;
  int64_t audioSampleDuration = 0;  // 100 ns units
  uint32_t audioSamplesPerSecond = 0;
  uint32_t audioChannels = 0;
  uint32_t audioAvgBytesPerSecond = 0;
  // Frames the decoder read from the video track (those the edit list leaves out included), and
  // the first reason it gave for a packet it could not read or decode.
  int64_t framesRead = 0;
  std::string readError;
  // Broken-down times of the first and last frame that carried a stamp; tm_year 0 = none. With
  // a time zone, the last one's offset from UTC makes it an instant again.
  std::tm firstFrameTime{};
  std::tm lastFrameTime{};
  int32_t lastFrameUtcOffset = 0;
  // The clock the frames' times come from, set by the time-code thread once the file is parsed
  // (none: no zone).
  std::shared_ptr<const RecordingClock> clock;
  // The encoder's bit rate follows the source's own instead of the settings'; the time-code
  // thread puts it into `bitrate` (see FollowedBitrate).
  bool bitrateFollowsSource = false;
  // The source's video bit rate when it was followed, bits per second.
  uint64_t sourceBitrate = 0;
  // Metadata the output carries besides what it takes over from the source (key, value): what
  // it was made from, so that a later batch can tell it.
  std::vector<std::pair<std::string, std::string>> outputTags;

  // What the job runs with: the shared job objects, the job description and the format tables.
  // Neither changes while a job runs; the job shares the description, so that a thread that
  // has to be abandoned never reads one a later run has replaced.
  JobState* state = nullptr;
  std::shared_ptr<const JobDescription> description;
  const FormatTables* formats = nullptr;
};

// Sends one line through the job's reporter under the callback lock.
void LogLine(StampJob& job, LogLevel level, std::string_view module, const std::string& line);
// Says why the job fails (an error line) and keeps it, without its line break, as the job's
// failure unless a failure was said before: the first one is the reason. An empty line only
// gives the kind, for a step that failed without words.
void ReportFailure(StampJob& job, StatusCode code, std::string_view module,
                   const std::string& line);
// The first failure said, kOk when none was.
Status JobFailure(StampJob& job);
// Reports progress only when the callback lock is free at that moment.
void ReportProgress(StampJob& job, float percent);
// Asks the reporter to stop the stages, without the callback lock.
void RequestAbort(StampJob& job);

}  // namespace quarvix
