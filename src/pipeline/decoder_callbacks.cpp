/*
 * Builds the callbacks through which a decoder fills the job's frame pool. PoolFillingCallbacks
 * caps how many decoded pictures may wait and blocks acquireSlot until that cap allows a slot.
 * AccessUnitCallbacks adds the queue reader and swaps the decoder's times for the track's display
 * times. The lambdas hold the job's state by reference.
 */
#include "pipeline/decoder_callbacks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "mp4/presentation_times.h"
#include "pipeline/access_unit_feed.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

DecoderCallbacks PoolFillingCallbacks(StampJob& job) {
  JobState& state = *job.state;
  StageControl& stage = state.stage(kStageDecode);
  DecoderCallbacks callbacks;
  callbacks.outputWidth = job.outputWidth;
  callbacks.outputHeight = job.outputHeight;
  // Fixed when the callbacks are made. Example: step 1 at 1920 x 1080 (3110400 bytes, 13 fit in 40
  // MiB, capped at 6) gives 7.
  int maxWaiting;
  {
    std::lock_guard lock(state.pool.Lock());
    maxWaiting = std::max(state.pool.frameStep, 1) +
                 WaitingFramesBeyondStep(job.outputWidth, job.outputHeight);
  }
  callbacks.acquireSlot = [&state, &stage, maxWaiting](int32_t n) -> uint8_t* {
    uint8_t* buffer = nullptr;
    // Wakes when the encoder frees a slot or a stop comes.
    while (!state.signal.WaitFor(
        [&] {
          if (stage.StopRequested()) return true;
          std::lock_guard lock(state.pool.Lock());
          if (state.pool.DecodedSlots() < maxWaiting) buffer = state.pool.AcquireSlot(n);
          return buffer != nullptr;
        },
        kWaitSafetyNet)) {
    }
    return stage.StopRequested() ? nullptr : buffer;
  };
  callbacks.setFrameSize = [&state](uint32_t width, uint32_t height) {
    state.pool.SetFrameSize(width, height);
  };
  callbacks.frameTime = [&state](int32_t n, int64_t time) { state.pool.SetFrameTime(n, time); };
  callbacks.frameDone = [&state](int32_t n) {
    std::lock_guard lock(state.pool.Lock());
    // Count and slot state change under one lock hold, so a reader holding Lock() sees both or
    // neither.
    ++state.pool.decodedCount;
    state.pool.MarkDecoded(n);
  };
  return callbacks;
}

DecoderCallbacks AccessUnitCallbacks(StampJob& job) {
  JobState& state = *job.state;
  DecoderCallbacks callbacks = PoolFillingCallbacks(job);
  callbacks.readAccessUnit = AccessUnitReader(state);
  auto times = std::make_shared<const std::vector<int64_t>>(DisplayTimesFromFirst(state.mp4));
  // Cleared so that times the decoder reports are dropped; frameDone sets them from the table.
  callbacks.frameTime = nullptr;
  callbacks.frameDone = [&state, times](int32_t n) {
    std::lock_guard lock(state.pool.Lock());
    // Set before MarkDecoded under the same lock, so a frame is never seen decoded without its
    // time; an index past the table gets no time here.
    if (n >= 0 && static_cast<size_t>(n) < times->size()) state.pool.SetFrameTime(n, (*times)[n]);
    ++state.pool.decodedCount;
    state.pool.MarkDecoded(n);
  };
  return callbacks;
}

}  // namespace quarvix
