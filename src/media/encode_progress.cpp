/*
 * Turns frames written into tenths of a percent of the frames the speed-up keeps, and reports a
 * value only when it rises past the job's stored mark.
 */
#include "media/encode_progress.h"

#include <algorithm>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {

uint32_t ProgressTenths(uint32_t written, uint32_t frameCount, int32_t frameStep) {
  const uint32_t frames = frameCount / static_cast<uint32_t>(std::max(frameStep, 1));
  // For example, 300 frames at step 3 leave 100 frames and a divisor of 99, so written = 99 gives
  // 1000.
  const uint32_t divisor = frames > 1 ? frames - 1 : 1;
  return static_cast<uint32_t>(uint64_t{written} * 1000 / divisor);
}

void ReportFrameProgress(StampJob& job, uint32_t written) {
  JobState& state = *job.state;
  const uint32_t p = ProgressTenths(written, state.mp4.FrameCount(), state.pool.frameStep);
  if (p <= state.progressMark.load()) return;
  const uint32_t clamped = std::min<uint32_t>(p, 1000);
  ReportProgress(job, static_cast<float>(clamped) * 0.1f);
  state.progressMark.store(clamped);
}

}  // namespace quarvix
