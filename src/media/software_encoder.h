// The software encode thread: takes the stamped frames from the pool in order, encodes them as
// H.264 with libx264 and writes them, with the source's audio re-encoded as AAC, into the MP4
// file at job.outputPath.
#pragma once

#include <cstdint>

namespace quarvix {

struct OutputFormat;
struct StampJob;

// Exit codes of the writing threads when a stop request ended them; the output file is left
// unfinished.
inline constexpr uint32_t kStoppedBetweenFrames = 12;
inline constexpr uint32_t kStoppedWaitingForFrame = 13;
inline constexpr uint32_t kStoppedInAudio = 14;

// Sets the encode stage's running flag for its run and clears it at the end. 0 after the file
// was finished; 12, 13 or 14 on a stop; another nonzero code on a failure.
uint32_t SoftwareEncodeThread(StampJob& job);

// When a picture is shown, in the output's ticks: at the source frame's own time on the
// source's timeline (`frameTime` after the first frame, sped up by the frame step), so that
// every frame keeps its place and the sound stays in step; one nominal sample after the
// previous picture (`lastPts`, AV_NOPTS_VALUE for none) when the frame has no time (-1).
// Always after the previous picture: a tick later at most.
int64_t PresentationTime(int64_t frameTime, const OutputFormat& format, int64_t lastPts);

}  // namespace quarvix
