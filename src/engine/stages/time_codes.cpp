#include "engine/stages/time_codes.h"

#include <algorithm>
#include <memory>
#include <string>

#include "mp4/check_video_file.h"
#include "mp4/file_reader.h"
#include "mp4/recording_clock.h"
#include "pipeline/access_unit_feed.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "settings/job_description.h"

namespace quarvix {

int32_t FollowedBitrate(uint64_t sourceBitsPerSecond) {
  constexpr uint64_t kMbps = 1000000;
  if (sourceBitsPerSecond == 0) return kMaxFollowedMbps * int32_t{kMbps};
  const uint64_t mbps = sourceBitsPerSecond / kMbps + (sourceBitsPerSecond % kMbps != 0);
  return static_cast<int32_t>(std::clamp<uint64_t>(mbps, kMinFollowedMbps, kMaxFollowedMbps) *
                              kMbps);
}

namespace {

// A file of another kind (a movie without a video track among them), or of the right kind that
// cannot be read whole.
StatusCode CheckFailureCode(int result, const Mp4File& mp4) {
  constexpr uint32_t kVideoHandler = 0x76696465;  // 'vide'
  const bool video = std::any_of(mp4.tracks.begin(), mp4.tracks.end(), [](const Mp4Track& track) {
    return track.handlerType == kVideoHandler;
  });
  if (result == kCheckScanError || (result == kCheckMoovError && video))
    return StatusCode::kDamagedInput;
  return StatusCode::kUnusableInput;
}

// The file check, the clock and the bit rate, then the frame count published.
int CheckAndPublish(StampJob& job) {
  std::string message;
  const Mp4File& mp4 = job.state->mp4;
  const int result = CheckVideoFile(job.state->mp4, job.input, job.inputPath, kJobLoad, 0, message);
  if (result == kCheckOk) {
    // Before the frame count is published: the stages after this one start on it.
    const ZoneChoice zone = job.description ? job.description->zone : ZoneChoice{};
    job.clock = std::make_shared<const RecordingClock>(RecordingClock::Resolve(zone, mp4));
    if (job.bitrateFollowsSource) {
      job.sourceBitrate = mp4.VideoBitsPerSecond();
      job.bitrate = FollowedBitrate(job.sourceBitrate);
    }
    PublishFrameCount(*job.state);
  }
  if (result != kCheckOk && !message.empty())
    ReportFailure(job, CheckFailureCode(result, mp4), "mp4", message);
  // A clip without a recording time is stamped from 1970 on; the user has to know why.
  if (result == kCheckOk && !HasRecordingTime(mp4.creationTime) &&
      job.clock->startSource() != StartSource::kCaptureDate)
    LogLine(job, LogLevel::kWarning, "time", NoRecordingTimeNote(job.inputPath) + "\n");
  return result;
}

}  // namespace

uint32_t TimeCodeThread(StampJob& job) {
  RunningStage running(job.state->stage(kStageTimeCodes));
  int result = CheckAndPublish(job);
  if (result == kCheckOk) {
    FileReader reader(Log(
        [&job](const LogEntry& entry) { LogLine(job, entry.level, entry.module, entry.line); }));
    reader.Attach(job.input);
    // A sample that cannot be read ends the units there: what came before it is stamped, and
    // the job then says that the file could be read only in part.
    const int fed = FeedAccessUnits(*job.state, reader, Log([&job](const LogEntry& entry) {
      LogLine(job, LogLevel::kWarning, entry.module, entry.line);
    }));
    if (fed != kFeedDone && fed != kFeedClosed && fed != kFeedRefused) result = fed;
  }
  running.Complete(result == kCheckOk);
  return static_cast<uint32_t>(result);
}

}  // namespace quarvix
