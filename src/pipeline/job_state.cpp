/*
 * Publishes the parsed video track's frame count to the pool and the encoded queue, each under its
 * own lock, then wakes every waiter.
 */
#include "pipeline/job_state.h"

namespace quarvix {

void PublishFrameCount(JobState& state) {
  const uint32_t frames = state.mp4.FrameCount();
  {
    std::lock_guard lock(state.pool.Lock());
    state.pool.owner = kOwnerJob;
    state.pool.totalFrames = static_cast<int32_t>(frames);
  }
  {
    std::lock_guard lock(state.encoded.Lock());
    state.encoded.SetExpectedFrames(frames);
  }
  state.signal.Notify();
}

}  // namespace quarvix
