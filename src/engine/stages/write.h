// The writer thread beside every encoder: takes the compressed H.264 pictures (Annex B, decoding
// order) from job.state->encoded and writes them unchanged, with the source's sound (copied, or
// re-encoded as AAC), into the MP4 file at job.outputPath.
#pragma once

#include <cstdint>

namespace quarvix {

struct StampJob;

// Ends when the queue is empty and the encode stage no longer runs (the encode thread owns that
// flag). The stream is described by the parameters the encoder gave the queue, else by the SPS
// and PPS of the first picture; pictures keep the times their encoder gave them, else they are
// timed in display order from their picture order counts. 0 after the file was finished; 12 or
// 14 on a stop (file left unfinished); another nonzero code on a failure.
uint32_t WriterThread(StampJob& job);

}  // namespace quarvix
