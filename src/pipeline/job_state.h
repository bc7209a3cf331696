// The process-wide objects that the threads of a stamping job and the preview share. Created
// once at program start and reset by every job; the frame pool's buffers come with the first
// pictures.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "mp4/access_unit_queue.h"
#include "mp4/mp4_file.h"
#include "pipeline/encoded_queue.h"
#include "pipeline/frame_pool.h"
#include "pipeline/job_signal.h"
#include "pipeline/stage_control.h"

namespace quarvix {

struct JobState {
  JobState() {
    pool.SetSignal(&signal);
    encoded.SetSignal(&signal);
    for (StageControl& stage : stages) stage.SetSignal(&signal);
    accessUnits.SetOnChange([this] { signal.Notify(); });
  }
  JobState(const JobState&) = delete;
  JobState& operator=(const JobState&) = delete;

  // Announces every change of the pool, the stages and the job's threads to their waiters.
  JobSignal signal;
  FramePool pool;
  EncodedQueue encoded;
  std::array<StageControl, kStageCount> stages;
  // Held around every log-line callback so that one report goes through at a time.
  std::recursive_mutex callbackLock;
  Mp4File mp4;
  // The video samples as Annex B units, from the time-code stage to a hardware decoder.
  AccessUnitQueue accessUnits;
  // Progress high-water mark in tenths of a percent; reset before each encode thread starts.
  std::atomic<uint32_t> progressMark{0};

  StageControl& stage(Stage s) { return stages[s]; }
};

// After a successful file check: the video track's frame count into the pool and the encoded
// queue, and the pool into the job's hands. Last, since other threads read the parsed tables
// once they see the count.
void PublishFrameCount(JobState& state);

}  // namespace quarvix
