#include "media/software_decoder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "media/access_unit_decoder.h"
#include "media/i420_converter.h"
#include "mp4/access_unit.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/frame_pool.h"

namespace quarvix {
namespace {

// More than the longest key-frame interval of real cameras (10 s at 60 fps), so a stream that
// starts with pictures that need an earlier key frame still finds its first one.
constexpr int kMaxUnitsWithoutPicture = 1000;

// The decoder shares the machine with the encoder, which needs far more: one core decodes
// H.264 several times faster than libx264 encodes it at any size, and frame threads beside it
// would only take turns with the encoder's and hold more pictures. Each frame thread keeps a
// picture and a context of its own (about 35 MB at 3840 x 2160), so larger pictures get one
// thread per four cores rather than FFmpeg's one per core, and their decoding still keeps
// ahead of the encoder's.
int DecoderThreads(uint32_t width, uint32_t height) {
  constexpr int64_t kFullHdPixels = 1920 * 1088;
  const unsigned cores = std::thread::hardware_concurrency();
  if (int64_t{width} * height > kFullHdPixels) return std::max(1, static_cast<int>(cores / 4));
  return cores >= 8 ? 2 : 1;
}

}  // namespace

DecodeReport DecodeAccessUnits(const DecoderInput& input, const DecoderCallbacks& callbacks,
                               const std::function<bool()>& stopRequested) {
  DecodeReport report;
  AccessUnitDecoder decoder;
  FramePtr frame(av_frame_alloc());
  const auto unit = std::make_unique_for_overwrite<uint8_t[]>(kAccessUnitBytes);
  if (!callbacks.readAccessUnit || !callbacks.acquireSlot || !callbacks.frameDone || !frame ||
      !decoder.Open(DecoderThreads(input.width, input.height))) {
    report.firstError = "the H.264 decoder cannot be opened";
    return report;
  }
  report.started = true;
  const auto noteError = [&report](const std::string& error) {
    if (report.firstError.empty()) report.firstError = error;
  };

  std::optional<I420Converter> converter;
  int32_t n = callbacks.firstFrame;
  int64_t sample = 0;
  int unitsWithoutPicture = 0;
  bool draining = false;
  for (;;) {
    if (stopRequested && stopRequested()) return report;
    if (!decoder.Receive(*frame)) {
      // After the end was sent, nothing more comes.
      if (draining) {
        report.reachedEnd = true;
        return report;
      }
      int32_t length = 0;
      callbacks.readAccessUnit(unit.get(), length);
      std::string error;
      if (length <= 0) {
        if (stopRequested && stopRequested()) return report;
        decoder.Send(nullptr, 0, AV_NOPTS_VALUE, error);
        draining = true;
        continue;
      }
      // A stream that gives no picture at all for this long holds none: end here rather than
      // feed millions of undecodable units.
      if (report.framesDelivered == 0 && ++unitsWithoutPicture > kMaxUnitsWithoutPicture) {
        noteError("no picture in the first units");
        return report;
      }
      // A unit the decoder refuses is skipped; the pictures after it may still decode.
      if (!decoder.Send(unit.get(), length, sample++, error)) noteError(error);
      continue;
    }
    const uint32_t width = callbacks.outputWidth > 0 && callbacks.outputHeight > 0
                               ? callbacks.outputWidth
                               : static_cast<uint32_t>(frame->width);
    const uint32_t height = callbacks.outputWidth > 0 && callbacks.outputHeight > 0
                                ? callbacks.outputHeight
                                : static_cast<uint32_t>(frame->height);
    if (frame->width <= 0 || frame->height <= 0 || !FitsSlot(width, height) ||
        !FitsSlot(static_cast<uint32_t>(frame->width), static_cast<uint32_t>(frame->height))) {
      noteError("the picture is larger than the frame pool takes");
      return report;
    }
    if (!converter) converter.emplace(static_cast<int>(width), static_cast<int>(height));
    const int64_t unitNumber = frame->pts;
    uint8_t* slot = callbacks.acquireSlot(n);
    if (!slot) return report;
    // A picture that cannot be converted keeps the slot's old content but still counts, so
    // later frames keep their numbers.
    converter->Convert(*frame, slot);
    av_frame_unref(frame.get());
    if (callbacks.frameTime && unitNumber >= 0 &&
        static_cast<size_t>(unitNumber) < input.times.size())
      callbacks.frameTime(n, input.times[static_cast<size_t>(unitNumber)]);
    callbacks.frameDone(n);
    ++n;
    ++report.framesDelivered;
  }
}

}  // namespace quarvix
