/*
 * Turns a decoded I420 frame into an upright RGB picture, builds the information line's text, and
 * renders one frame through a fresh PreviewSession. The session loads the file, decodes the frame
 * and stamps it; then ConvertPreviewFrame produces the image.
 */
#include "engine/preview_frame.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/preview_session.h"

namespace quarvix {
namespace {

// Truncates toward zero and then clamps, so 255.9 gives 255 and -0.7 gives 0.
uint8_t Clamp(double value) {
  // Truncation toward zero first, as the preview has always converted.
  const int v = static_cast<int>(value);
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void ConvertPreviewFrame(const uint8_t* i420, uint32_t w, uint32_t h, int rotation,
                         PreviewImage& out) {
  const bool portrait = rotation == 90 || rotation == 270;
  out.width = portrait ? h : w;
  out.height = portrait ? w : h;
  // Rotation only swaps the sides, so the picture holds w*h pixels either way.
  out.pixels.assign(size_t{w} * h, 0);
  // Chroma planes have half the size, rounded up: a width of 5 gives 3 chroma columns.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint8_t* luma = i420;
  const uint8_t* cb = i420 + size_t{w} * h;
  const uint8_t* cr = cb + size_t{cw} * ch;
  for (uint32_t i = 0; i < h; ++i) {
    for (uint32_t j = 0; j < w; ++j) {
      const double y = luma[size_t{i} * w + j];
      // Each 2x2 block of luma samples shares one Cb and one Cr sample.
      const double u = cb[size_t{i / 2} * cw + j / 2] - 128.0;
      const double v = cr[size_t{i / 2} * cw + j / 2] - 128.0;
      const uint32_t rgb = uint32_t{Clamp(y + 1.402 * v)} << 16 |
                           uint32_t{Clamp(y - 0.34414 * u - 0.71414 * v)} << 8 |
                           Clamp(y + 1.772 * u);
      uint32_t x = j, row = i;
      switch (rotation) {
        case 90:
          // A clockwise quarter turn: the first source row becomes the last column of the h-wide
          // picture.
          x = h - 1 - i;
          row = j;
          break;
        case 180:
          x = w - 1 - j;
          row = h - 1 - i;
          break;
        case 270:
          x = i;
          row = w - 1 - j;
          break;
        default:
          break;
      }
      out.pixels[size_t{row} * out.width + x] = rgb;
    }
  }
}

std::string PreviewFrameInfo(int frame, int total, uint32_t rateNumerator,
                             uint32_t rateDenominator) {
  const double rate = rateDenominator != 0 ? double(rateNumerator) / rateDenominator : 0.0;
  // Frames per hour, minute and second, rounded as the rate's whole frames.
  const int64_t perHour = static_cast<int64_t>(rate * 3600 + 0.5);
  const int64_t perMinute = static_cast<int64_t>(rate * 60 + 0.5);
  const int64_t perSecond = static_cast<int64_t>(rate + 0.5);
  int64_t hours = 0, minutes = 0, seconds = 0, frames = frame;
  // A negative frame or an unknown rate leaves the time at zero, with the frame number alone in
  // the last field.
  if (frame >= 0 && perHour > 0 && perMinute > 0 && perSecond > 0) {
    hours = frame / perHour;
    minutes = frame % perHour / perMinute;
    seconds = frame % perHour % perMinute / perSecond;
    frames = frame % perHour % perMinute % perSecond;
  }
  const double percent = total > 0 ? frame * 100.0 / total : 0.0;
  char text[96];
  std::snprintf(text, sizeof text, "Frame: %d (%.1f%%) [%lld:%02lld:%02lld:%02lld]", frame, percent,
                static_cast<long long>(hours), static_cast<long long>(minutes),
                static_cast<long long>(seconds), static_cast<long long>(frames));
  return text;
}

int RenderPreviewFrame(JobState& state, const JobDescription& description,
                       const FormatTables& formats, const std::filesystem::path& input, int frame,
                       PreviewImage& out, std::string& message) {
  // The session lives only for this call, so every call loads and checks the file again;
  // hasTimeCode is discarded.
  PreviewSession session(state);
  if (const int loaded = session.Load(input, message); loaded != 0) return loaded;
  bool hasTimeCode = false;
  return session.Render(frame, description, formats, out, hasTimeCode, message);
}

}  // namespace quarvix
