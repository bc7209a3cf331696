// The preview's picture of one frame: the decoded frame with both stamps drawn at full opacity,
// converted to RGB and turned upright by the video's display rotation.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvix {

struct FormatTables;
struct JobDescription;
struct JobState;

struct PreviewImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows without padding
  // The zone the stamps show, for the preview's information box ("Europe/Berlin (UTC+02:00,
  // summer time)"), and which zone stood in for the chosen one (empty when none had to).
  std::string zone;
  std::string zoneNote;
  // For the date and the time stamp: the log's line when it lies outside the picture, in whole
  // or in part, as a job would say it; empty when it fits or is not shown.
  std::array<std::string, 2> lostStamps;
};

// The (stamped) I420 frame of W x H as RGB: full-range BT.601 (JFIF) per pixel, truncated and
// clamped; rotation 90 or 270 gives an H x W picture.
void ConvertPreviewFrame(const uint8_t* i420, uint32_t width, uint32_t height, int rotation,
                         PreviewImage& out);

// The information line for frame n of `total`: "Frame: n (p%) [h:mm:ss:ff]", the running time
// counted in whole frames at the rate rateNumerator / rateDenominator (frame n alone when the
// rate is unknown).
std::string PreviewFrameInfo(int frame, int total, uint32_t rateNumerator,
                             uint32_t rateDenominator);

// One frame through a PreviewSession of its own (see there): the command line's preview.
// 0 on success; otherwise `message` says why.
int RenderPreviewFrame(JobState& state, const JobDescription& description,
                       const FormatTables& formats, const std::filesystem::path& input, int frame,
                       PreviewImage& out, std::string& message);

}  // namespace quarvix
