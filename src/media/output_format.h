// What both writing threads put into the output's video stream and movie header: size, pixel
// aspect, time base and sample length, rotation, colour tags and the source's creation time.
#pragma once

#include <cstdint>
#include <string>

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
};

// Describes the output of a job from its probed fields, its MP4 state and the source file.
// False when the source cannot be opened or the job's sizes or durations are unusable.
bool DescribeOutput(const StampJob& job, OutputFormat& out);

// The pixel aspect that keeps the display aspect of a source of sourceWidth x sourceHeight with
// pixel aspect `aspect` when its pictures are scaled to width x height.
AVRational ScaledPixelAspect(AVRational aspect, uint32_t sourceWidth, uint32_t sourceHeight,
                             uint32_t width, uint32_t height);

// The time base and sample length for samples of `duration` (100 ns units) when the source
// stream counts time in `sourceBase`.
void ChooseTiming(int64_t duration, AVRational sourceBase, AVRational& timeBase,
                  int64_t& frameTicks);

}  // namespace quarvix
