// What both writing threads put into the output's video stream and movie header: size, pixel
// aspect, average rate, time base and the source's timeline, rotation, colour tags and the
// source's creation time.
#pragma once

#include <cstdint>
#include <string>

#include "media/movie_metadata.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace quarvix {

struct StampJob;

struct OutputFormat {
  int width = 0;
  int height = 0;
  // The source's average frame rate: what the encoder's rate control plans its bits by and what
  // the stream header states.
  AVRational frameRate{0, 1};
  AVRational pixelAspect{1, 1};
  // Fine enough to hold every source frame's own time (see FineTimeBase), so no frame moves.
  AVRational timeBase{1, 90000};
  // The nominal sample length in timeBase, for pictures that come without a time of their own.
  int64_t frameTicks = 0;
  // How long the last picture is shown: the source's last sample, 100 ns units.
  int64_t lastFrameDuration = 0;
  // Where the source's first picture is shown on the file's timeline, 100 ns units (an edit
  // list or a first sample that starts late).
  int64_t videoStart = 0;
  // Added to every source time so that nothing starts before the output's 0 (100 ns units).
  int64_t shift = 0;
  // Only every step-th frame is kept, and times run step times faster (the speed-up).
  int step = 1;
  int rotation = 0;  // clockwise degrees: 0, 90, 180, 270
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
  std::string creationTime;  // the source's "creation_time" tag; empty when it has none
  ContainerTags tags;        // the source's tags that the output keeps

  // The output's time (100 ns units) of a moment `sourceTime` on the source's timeline.
  int64_t OutputTime(int64_t sourceTime) const { return (sourceTime + shift) / step; }
  // The output's time of a picture shown `frameTime` after the source's first one.
  int64_t PictureTime(int64_t frameTime) const { return OutputTime(videoStart + frameTime); }
};

// The picture a job writes: its size and pixel aspect.
struct PictureGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  AVRational pixelAspect{1, 1};
};

// The output picture for a decoded width x height source of pixel aspect `aspect`, for the
// chosen output size box: the source's own pixels and aspect for "source size" (a box of 1 x 1
// or less), an odd side taken down to even (H.264 in 4:2:0 has none) with the pixel aspect
// that keeps the display shape; otherwise the largest picture of square pixels with the
// source's display aspect that fits the box, with even sides. So no player has to honour a
// pixel-aspect flag and no stamp is squeezed by one.
PictureGeometry FitOutput(uint32_t width, uint32_t height, AVRational aspect, uint32_t boxWidth,
                          uint32_t boxHeight);

// Describes the output of a job from its probed fields and its MP4 state. False when the job's
// sizes or durations are unusable.
bool DescribeOutput(const StampJob& job, OutputFormat& out);

// A time base that holds every time of `sourceBase` exactly and is at least as fine as 1/90000
// s: the source's own ticks, or a whole multiple of them; 1/90000 when the source's is unknown.
AVRational FineTimeBase(AVRational sourceBase);

// The time base for the source stream's `sourceBase` (see FineTimeBase) and the length of a
// sample of `duration` (100 ns units) in it.
void ChooseTiming(int64_t duration, AVRational sourceBase, AVRational& timeBase,
                  int64_t& frameTicks);

}  // namespace quarvix
