/*
 * Checks and parses the input file into the job's shared state, and only when the check passes
 * builds the recording clock, optionally derives the bit rate from the source's, then publishes
 * the frame count that the later stages start on. A failed check logs the checker's message; a
 * passing file without a recording time gets a note, unless its clock starts from a capture date.
 * The check's result is also the thread's exit code.
 */
#include "engine/time_code_thread.h"

#include <algorithm>
#include <memory>
#include <string>

#include "mp4/check_video_file.h"
#include "mp4/recording_clock.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "settings/extension_block.h"

namespace quarvix {

int32_t FollowedBitrate(uint64_t sourceBitsPerSecond) {
  constexpr uint64_t kMbps = 1000000;
  if (sourceBitsPerSecond == 0) return kMaxFollowedMbps * int32_t{kMbps};
  // Rounds up to whole Mb/s: 7,300,000 gives 7 + 1 = 8, so 8,000,000; 900,000 gives 1, clamped to
  // 2,000,000.
  const uint64_t mbps = sourceBitsPerSecond / kMbps + (sourceBitsPerSecond % kMbps != 0);
  return static_cast<int32_t>(std::clamp<uint64_t>(mbps, kMinFollowedMbps, kMaxFollowedMbps) *
                              kMbps);
}

uint32_t TimeCodeThread(StampJob& job) {
  RunningStage running(job.state->stage(kStageTimeCodes));
  std::string message;
  const Mp4File& mp4 = job.state->mp4;
  const int result = CheckVideoFile(job.state->mp4, job.input, job.inputPath, kJobLoad, 0, message);
  if (result == kCheckOk) {
    // Before the frame count is published: the stages after this one start on it.
    const ZoneChoice zone = job.settings ? ZoneChoiceOf(*job.settings) : ZoneChoice{};
    job.clock = std::make_shared<const RecordingClock>(RecordingClock::Resolve(zone, mp4));
    if (job.bitrateFollowsSource) {
      job.sourceBitrate = mp4.VideoBitsPerSecond();
      job.bitrate = FollowedBitrate(job.sourceBitrate);
    }
    PublishFrameCount(*job.state);
  }
  if (result != kCheckOk && !message.empty()) LogLine(job, message.c_str());
  // A clip without a recording time is stamped from 1970 on; the user has to know why.
  if (result == kCheckOk && !HasRecordingTime(mp4.creationTime) &&
      job.clock->startSource() != StartSource::kCaptureDate)
    LogLine(job, (NoRecordingTimeNote(job.inputPath) + "\n").c_str());
  // Completes the stage only when the check passed, the one case in which the frame count was
  // published.
  running.Complete(result == kCheckOk);
  return static_cast<uint32_t>(result);
}

}  // namespace quarvix
