// Putting the stamps into frames: per frame the time code, both stamps' schedules, a redraw of a
// stamp image only when its text can have changed, and the blend into the picture at the stamp's
// position and rotation. The preview uses the same pieces for one frame at a time.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "mp4/recording_clock.h"
#include "settings/job_description.h"
#include "stamp/rasterizer.h"
#include "stamp/stamp_anchor.h"
#include "stamp/stamp_image.h"
#include "stamp/stamp_schedule.h"

namespace quarvix {

struct FormatTables;
class Mp4File;

enum StampKind : int { kDateStamp = 0, kTimeStamp = 1, kStampKinds = 2 };

// Where a drawn stamp fell: a stamp that does not fit the picture is lost in part or whole.
enum class StampPlacement { kInside, kPartlyOutside, kOutside };

// A rectangle of frame pixels, edges included.
struct StampRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = -1;
  int64_t bottom = -1;
};

const StampStyle& StampOf(const JobDescription& description, int kind);

// The stamping state of one job's stamp thread, or of the preview. It reads the job, the format
// tables and the parsed file it was made with; they must outlive it. The frames' times come from
// `clock` (no zone unless given).
struct StampState {
  StampState(const JobDescription& description, const FormatTables& formats, const Mp4File& mp4,
             const RecordingClock& clock = {});

  // Schedules for the enabled stamps at this frame rate and the initial blend weights.
  void BuildSchedules(uint32_t rateNumerator, uint32_t rateDenominator);
  // The current frame's clock keys and shown flags become those of the previous frame.
  void Advance();

  const JobDescription& description;
  const FormatTables& formats;
  const Mp4File& mp4;
  const RecordingClock clock;
  const std::array<AnchorPlacement, kStampKinds> anchors;

  std::array<StampImage, kStampKinds> images;
  ClockKeys keys;
  std::array<bool, kStampKinds> shown{};
  std::array<bool, kStampKinds> prevShown{};
  // The last frame that showed a stamp: its broken-down time (day of year and DST flag 0),
  // frame number, timescale and average frame duration.
  std::tm time{};
  int32_t frameNumber = 0;
  int32_t utcOffset = 0;  // of the zone that time was shown in; 0 without a zone
  uint32_t timescale = 0;
  uint32_t averageDuration = 0;
  std::array<StampSchedule, kStampKinds> schedules{};
  std::array<BlendWeights, kStampKinds> weights;
  // Rasterizations per stamp: the redraw rule keeps them off the per-frame path.
  std::array<uint32_t, kStampKinds> redraws{};
  // Where each stamp fell when it was last drawn.
  std::array<StampPlacement, kStampKinds> placement{};
  Rasterizer rasterizer;
};

// Stamps one planar I420 frame (W x H, rows without padding): time code of `sampleIndex`,
// schedules, redraws, blends. An absolute stamp's position and font size follow the scales when
// the decoder delivered a resized frame; an anchored stamp's follow the picture's height. A
// frame without a time code shows no stamp. Returns 0.
int StampFrame(StampState& state, uint8_t* frame, uint32_t width, uint32_t height,
               uint32_t sampleIndex, float horizontalScale, float verticalScale);

// The log's line for a stamp the last drawn frame showed outside its W x H picture, in whole or
// in part: "The time stamp at 64,960 lies outside the 640 x 480 picture of <path>." (the size as
// shown, turned with the video); empty when the stamp was not shown or fits.
std::string LostStampLine(const StampState& state, int kind, uint32_t width, uint32_t height,
                          const std::string& path);

// Draws one stamp image into a planar I420 frame (W x H, rows without padding) with its top-left
// mask element at (x, y) and the stamp's rotation, both compensated for the video's display
// rotation so that the stamp reads upright when played. Only inked mask elements are drawn, and
// those that land outside the frame are skipped. The stamp is grey: the chroma samples under it
// turn toward neutral with the weight of their most opaque stamp pixel.
void Blend(const StampImage& image, const StampStyle& stamp, int64_t x, int64_t y,
           const BlendWeights& weights, uint8_t* frame, uint32_t width, uint32_t height,
           int videoRotation);

// The rectangle a stamp image covers in a W x H frame, before clipping: placed as Blend places
// it.
StampRect StampFootprint(const StampImage& image, const StampStyle& stamp, int64_t x, int64_t y,
                         uint32_t width, uint32_t height, int videoRotation);

// Where a stamp's image goes on a W x H frame for Blend: its own position (scaled as StampFrame
// scales it) or its anchor's. The image must be drawn at the size StampFontScale gives.
StampOrigin StampPosition(const StampState& state, int kind, uint32_t width, uint32_t height,
                          float horizontalScale, float verticalScale);
// The font scale a stamp is rasterized with on a W x H frame.
float StampFontScale(const StampState& state, int kind, uint32_t width, uint32_t height,
                     float horizontalScale);

// The preview's stamping of frame `frameIndex` into a planar I420 frame, the same way as the
// output's: every enabled stamp at full opacity (only its transparency applies), rendered at
// scale 1. A frame without a time code still shows a custom stamp whose format has neither date
// nor time in it. Returns whether the frame had a time code.
bool DrawPreviewStamps(StampState& state, uint8_t* frame, uint32_t width, uint32_t height,
                       uint32_t frameIndex);

}  // namespace quarvix
