// What every writing thread shares, whichever encoder feeds it: the codes a stop ends it with,
// and when each picture is shown in the output.
#pragma once

#include <cstdint>

namespace quarvix {

struct OutputFormat;

// Exit codes of the writing threads when a stop request ended them; the output file is left
// unfinished.
inline constexpr uint32_t kStoppedBetweenFrames = 12;
inline constexpr uint32_t kStoppedWaitingForFrame = 13;
inline constexpr uint32_t kStoppedInAudio = 14;

// When a picture is shown, in the output's ticks: at the source frame's own time on the
// source's timeline (`frameTime` after the first frame, sped up by the frame step), so that
// every frame keeps its place and the sound stays in step; one nominal sample after the
// previous picture (`lastPts`, AV_NOPTS_VALUE for none) when the frame has no time (-1).
// Always after the previous picture: a tick later at most.
int64_t PresentationTime(int64_t frameTime, const OutputFormat& format, int64_t lastPts);

}  // namespace quarvix
