// The probe every job runs on its source before decoding: picture size, frame rate, pixel
// aspect, interlacing, sample duration and audio format, published into the job and the pool.
#pragma once

#include <cstdint>
#include <memory>

#include "media/output_format.h"

namespace quarvix {

struct StampJob;
class InputFile;
class Mp4File;

// Fills the job's source fields from job.input and publishes size and stream information
// into job.state->pool. The track header of job.state->mp4 (parsed by the file check) decides
// the aspect of square-pixel streams. 0 on success; nonzero when the file has no readable video
// or its picture does not fit a frame-pool slot (then logged).
int ProbeSource(StampJob& job);

// Whether samples of `sampleDuration` (100 ns units) come at half the stated rate
// rateNumerator / rateDenominator, as with streams that state their field rate.
bool IsHalfRate(int64_t sampleDuration, uint32_t rateNumerator, uint32_t rateDenominator);

// The pixel aspect of a square-pixel stream whose track header asks for another display size:
// track size x 1000 / decoded size per axis. Leaves the aspect alone otherwise.
void ApplyTrackHeaderAspect(uint32_t trackWidth, uint32_t trackHeight, StampJob& job);

// The picture a job on `input` would write for the output size box (see FitOutput), from the
// stream's size and aspect and the track header of `mp4` (already parsed from it). False when
// the file has no readable video.
bool ProbeOutputGeometry(const std::shared_ptr<const InputFile>& input, const Mp4File& mp4,
                         uint32_t boxWidth, uint32_t boxHeight, PictureGeometry& out);

}  // namespace quarvix
