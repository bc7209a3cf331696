#include "engine/preview_frame.h"

#include <algorithm>
#include <vector>

#include "media/software_decoder.h"
#include "media/source_probe.h"
#include "mp4/check_video_file.h"
#include "mp4/recording_clock.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/job_state.h"
#include "settings/app_settings.h"
#include "settings/extension_block.h"
#include "stamp/stamp_compositor.h"

namespace quarvix {
namespace {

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
  out.pixels.assign(size_t{w} * h, 0);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint8_t* luma = i420;
  const uint8_t* cb = i420 + size_t{w} * h;
  const uint8_t* cr = cb + size_t{cw} * ch;
  for (uint32_t i = 0; i < h; ++i) {
    for (uint32_t j = 0; j < w; ++j) {
      const double y = luma[size_t{i} * w + j];
      const double u = cb[size_t{i / 2} * cw + j / 2] - 128.0;
      const double v = cr[size_t{i / 2} * cw + j / 2] - 128.0;
      const uint32_t rgb = uint32_t{Clamp(y + 1.402 * v)} << 16 |
                           uint32_t{Clamp(y - 0.34414 * u - 0.71414 * v)} << 8 |
                           Clamp(y + 1.772 * u);
      uint32_t x = j, row = i;
      switch (rotation) {
        case 90:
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

int RenderPreviewFrame(JobState& state, const AppSettings& settings, const FormatTables& formats,
                       const std::filesystem::path& input, int frame, PreviewImage& out,
                       std::string& message) {
  state.pool.ResetPool();
  const int check = CheckVideoFile(state.mp4, input, kParseOnly, 0, message);
  if (check != kCheckOk) return check;
  const uint32_t frames = state.mp4.FrameCount();
  if (frame < 0 || static_cast<uint32_t>(frame) >= frames) {
    message = "Frame " + std::to_string(frame) + " is not in <" + input.string() + ">, which has " +
              std::to_string(frames) + " frames\n";
    return -2;
  }
  {
    std::lock_guard lock(state.pool.Lock());
    state.pool.owner = kOwnerPreview;
    state.pool.totalFrames = static_cast<int32_t>(frames);
    state.pool.wantedFrame = frame;
  }

  // The picture the output would have: scaled to the output size first, then stamped.
  PictureGeometry geometry;
  const OutputSize& box = kOutputSizes[settings.outputSizeIndex];
  if (!ProbeOutputGeometry(input, state.mp4, box.width, box.height, geometry)) {
    message = "Cannot decode frame " + std::to_string(frame) + " of <" + input.string() + ">\n";
    return -3;
  }
  DecoderCallbacks callbacks;
  callbacks.firstFrame = frame;
  callbacks.singleFrame = 1;
  callbacks.outputWidth = geometry.width;
  callbacks.outputHeight = geometry.height;
  callbacks.acquireSlot = [&](int32_t n) { return state.pool.AcquireSlot(n); };
  callbacks.frameDone = [&](int32_t n) { state.pool.MarkDecoded(n); };
  state.pool.SetFrameSize(geometry.width, geometry.height);
  StageControl& decode = state.stage(kStageDecode);
  {
    RunningStage running(decode);
    DecodeVideo(input, callbacks, [&decode] { return decode.StopRequested(); });
  }

  std::lock_guard lock(state.pool.Lock());
  const uint8_t* picture = state.pool.BufferOf(frame);
  const uint32_t width = state.pool.width, height = state.pool.height;
  if (!picture || width == 0 || height == 0) {
    message = "Cannot decode frame " + std::to_string(frame) + " of <" + input.string() + ">\n";
    return -3;
  }
  // Stamped on a copy, so the decoded frame stays clean for the next settings.
  std::vector<uint8_t> stamped(picture, picture + I420Size(width, height));
  const RecordingClock clock = RecordingClock::Resolve(ZoneChoiceOf(settings), state.mp4);
  out.zone = clock.Description();
  out.zoneNote = clock.StandInNote(input);
  StampState stamps(settings, formats, state.mp4, clock);
  DrawPreviewStamps(stamps, stamped.data(), width, height, static_cast<uint32_t>(frame));
  ConvertPreviewFrame(stamped.data(), width, height, state.mp4.VideoRotation(), out);
  return 0;
}

}  // namespace quarvix
