// What both writing threads put into the output's video stream and movie header: size, pixel
// aspect, time base and sample length, rotation, colour tags and the source's creation time.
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
  AVRational frameRate{0, 1};
  AVRational pixelAspect{1, 1};
  // Every sample lasts frameTicks in timeBase: the source's own time base when it holds the
  // sample duration exactly (so 30000/1001 stays 30000/1001), else 100 ns units.
  AVRational timeBase{1, 10000000};
  int64_t frameTicks = 0;
  int rotation = 0;  // clockwise degrees: 0, 90, 180, 270
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
  std::string creationTime;  // the source's "creation_time" tag; empty when it has none
  ContainerTags tags;        // the source's tags that the output keeps
};

// The picture a job writes: its size and pixel aspect.
struct PictureGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  AVRational pixelAspect{1, 1};
};

// The output picture for a decoded width x height source of pixel aspect `aspect`, for the
// chosen output size box: the source's own pixels and aspect for "source size" (a box of 1 x 1
// or less); otherwise the largest picture of square pixels with the source's display aspect
// that fits the box, with even sides. So no player has to honour a pixel-aspect flag and no
// stamp is squeezed by one.
PictureGeometry FitOutput(uint32_t width, uint32_t height, AVRational aspect, uint32_t boxWidth,
                          uint32_t boxHeight);

// Describes the output of a job from its probed fields and its MP4 state. False when the job's
// sizes or durations are unusable.
bool DescribeOutput(const StampJob& job, OutputFormat& out);

// The time base and sample length for samples of `duration` (100 ns units) when the source
// stream counts time in `sourceBase`.
void ChooseTiming(int64_t duration, AVRational sourceBase, AVRational& timeBase,
                  int64_t& frameTicks);

}  // namespace quarvix
