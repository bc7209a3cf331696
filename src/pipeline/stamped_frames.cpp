#include "pipeline/stamped_frames.h"

#include <mutex>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

StampedFrames::StampedFrames(StampJob& job) : job_(job) {
  std::lock_guard lock(job.state->pool.Lock());
  step_ = job.state->pool.frameStep > 0 ? job.state->pool.frameStep : 1;
}

bool StampedFrames::StopRequested() const {
  return job_.state->stage(kStageEncode).StopRequested();
}

const uint8_t* StampedFrames::Fetch(uint32_t n) {
  JobState& state = *job_.state;
  const StageControl& encode = state.stage(kStageEncode);
  const StageControl& stamp = state.stage(kStageStamp);
  const int32_t f = static_cast<int32_t>(n) * step_;
  while (!state.signal.WaitFor(
      [&] { return state.pool.IsStamped(f) || encode.StopRequested() || !stamp.IsRunning(); },
      kWaitSafetyNet)) {
  }
  if (encode.StopRequested()) {
    stopped_ = true;
    return nullptr;
  }
  std::lock_guard lock(state.pool.Lock());
  if (!state.pool.IsStamped(f)) {
    // Only a stamp stage that completed ends the video; one that was stopped or failed leaves
    // it unfinished.
    stopped_ = !stamp.Completed();
    return nullptr;
  }
  if (step_ > 1) state.pool.DropSkipped(f);
  // Before the picture can reach the writer, which times it by this.
  if (n == timesRecorded_) {
    state.encoded.AddPictureTime(state.pool.FrameTimeOf(f));
    ++timesRecorded_;
  }
  return state.pool.BufferOf(f);
}

void StampedFrames::Release(uint32_t n) {
  ++released_;
  job_.state->pool.MarkFree(static_cast<int32_t>(n) * step_);
}

bool StampedFrames::Put(const uint8_t* bytes, size_t length) {
  return job_.state->encoded.Put(bytes, length);
}

}  // namespace quarvix
