/*
 * Feeds an encoder stamped frames from the shared pool in order, stepping by the pool's frame
 * step, and queues its compressed output for the writer. Fetch sleeps on the job signal until its
 * frame is stamped, a stop is asked or the stamp stage ends.
 */
#include "pipeline/stamped_frames.h"

#include <atomic>
#include <mutex>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

std::atomic<int> awaitingAFrame{0};

}  // namespace

StampedFrames::StampedFrames(StampJob& job) : job_(job) {
  std::lock_guard lock(job.state->pool.Lock());
  // A frame step of zero or less counts as 1, so the n-th fetch is pool frame n.
  step_ = job.state->pool.frameStep > 0 ? job.state->pool.frameStep : 1;
}

bool StampedFrames::StopRequested() const {
  return job_.state->stage(kStageEncode).StopRequested();
}

const uint8_t* StampedFrames::Fetch(uint32_t n, int64_t* time) {
  JobState& state = *job_.state;
  const StageControl& encode = state.stage(kStageEncode);
  const StageControl& stamp = state.stage(kStageStamp);
  // With step 3, n = 4 fetches pool frame 12.
  const int32_t f = static_cast<int32_t>(n) * step_;
  const auto ready = [&] {
    return state.pool.IsStamped(f) || encode.StopRequested() || !stamp.IsRunning();
  };
  if (!ready()) {
    ++awaitingAFrame;
    // WaitFor gives false only when its timeout passed with ready() still false, so the loop
    // simply waits again.
    while (!state.signal.WaitFor(ready, kWaitSafetyNet)) {
    }
    --awaitingAFrame;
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
  const int64_t frameTime = state.pool.FrameTimeOf(f);
  // A time is recorded only for the next unrecorded index, so a repeated Fetch of the same n adds
  // no second time.
  if (n == timesRecorded_) {
    state.encoded.AddPictureTime(frameTime);
    ++timesRecorded_;
  }
  if (time) *time = frameTime;
  return state.pool.BufferOf(f);
}

void StampedFrames::Release(uint32_t n) {
  ++released_;
  job_.state->pool.MarkFree(static_cast<int32_t>(n) * step_);
}

bool StampedFrames::Put(const uint8_t* bytes, size_t length,
                        const std::optional<PictureTiming>& timing) {
  return job_.state->encoded.Put(bytes, length, timing);
}

int EncodersAwaitingAFrame() {
  return awaitingAFrame.load();
}

}  // namespace quarvix
