// The progress the writing threads report: frames written against the frames the speed-up
// leaves of the video track, in tenths of a percent, only ever rising.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// n x 1000 / (F / step - 1), or / 1 when F / step is 1 or 0 (fewer frames than the step: the
// one frame written is all of it). Not clamped.
uint32_t ProgressTenths(uint32_t written, uint32_t frameCount, int32_t frameStep);

// After `written` frames: when the progress passes the job's high-water mark, reports it
// (clamped to 100 %, only if the callback lock is free) and keeps it as the new mark.
void ReportFrameProgress(StampJob& job, uint32_t written);

}  // namespace quarvix
