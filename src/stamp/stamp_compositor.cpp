#include "stamp/stamp_compositor.h"

#include <algorithm>
#include <string>

#include "mp4/mp4_file.h"
#include "mp4/time_code.h"
#include "settings/app_settings.h"
#include "stamp/format_tables.h"
#include "stamp/stamp_text.h"

namespace quarvix {
namespace {

// Formats that show neither date nor time still need calendar fields to expand; any valid
// date serves.
constexpr TimeCode kConstantTextTime{1970, 1, 1, 0, 0, 0, 0};

uint32_t PackedDate(const TimeCode& code) {
  return uint32_t(code.year) * 2048u + uint32_t(code.month) * 64u + uint32_t(code.day);
}

uint32_t SecondsOfDay(const TimeCode& code) {
  return uint32_t(code.hour) * 3600u + uint32_t(code.minute) * 60u + uint32_t(code.second);
}

// 0, 90, 180 or 270; anything that is not a quarter turn counts as 0.
int QuarterTurns(int degrees) {
  degrees %= 360;
  if (degrees < 0) degrees += 360;
  return degrees % 90 == 0 ? degrees : 0;
}

int16_t RectCoordinate(uint32_t value) {
  return int16_t(std::min<uint32_t>(value, INT16_MAX));
}

void FillTime(StampState& state, const TimeCode& code, uint32_t timescale,
              uint32_t averageDuration) {
  state.time = ToBrokenDownTime(code);
  state.frameNumber = code.frameNumber;
  state.timescale = timescale;
  state.averageDuration = averageDuration;
}

std::string StampText(const StampState& state, int kind, const TimeCode& code, uint32_t timescale,
                      uint32_t averageDuration) {
  if (kind == kDateStamp) return FormatDateText(code, state.settings, state.formats);
  return FormatTimeText(code, ElapsedMilliseconds(averageDuration, code.frameNumber, timescale),
                        state.settings, state.formats);
}

// Whether the stamp's text can differ from the one its image holds.
bool NeedsRedraw(const StampState& state, int kind) {
  const StampSettings& stamp = StampOf(state.settings, kind);
  const bool dateChanged = state.keys.date != state.keys.prevDate;
  const bool secondsChanged = state.keys.seconds != state.keys.prevSeconds;
  const bool custom = stamp.formatIndex == 0;
  // An image lost to a failed allocation is retried rather than left out until the text changes.
  if (state.settings.interfaceIdle || !state.prevShown[kind] || !state.images[kind].HasMask())
    return true;
  if (kind == kDateStamp) return dateChanged || (custom && stamp.customHasTime && secondsChanged);
  // Formats above 8 carry frame or millisecond counters that change on every frame.
  return stamp.formatIndex > 8 || secondsChanged || (custom && stamp.customHasDate && dateChanged);
}

void Redraw(StampState& state, int kind, const std::string& text, uint32_t x, uint32_t y,
            float horizontalScale) {
  StampImage& image = state.images[kind];
  image.left = RectCoordinate(x);
  image.top = RectCoordinate(y);
  state.rasterizer.Rasterize(image, text, StampOf(state.settings, kind), horizontalScale,
                             state.settings.language);
  ++state.redraws[kind];
}

// Narrows [first, end) to the elements u whose coordinate start + u * step lies in
// [0, limit); step is -1, 0 or 1. False when none does.
bool ClipAxis(int64_t start, int step, int64_t limit, int64_t& first, int64_t& end) {
  if (step == 0) return start >= 0 && start < limit && first < end;
  const int64_t low = step > 0 ? -start : start - limit + 1;
  const int64_t high = step > 0 ? limit - start : start + 1;
  first = std::max(first, low);
  end = std::min(end, high);
  return first < end;
}

// The blend of mask elements into luma values. Outline levels blend a fixed brightness, so
// their results are tabled per luma value rather than divided out for every element.
class PixelMixer {
 public:
  PixelMixer(const StampSettings& stamp, const BlendWeights& weights)
      : glyphWeights_(weights.applied[0]),
        outline_(stamp.outline != 0),
        fontBrightness_(stamp.fontBrightness),
        outlineBrightness_(stamp.outlineBrightness) {
    for (int level = 1; level <= 5; ++level)
      Tabulate(outlineBrightness_, weights.applied[level], table_[level - 1]);
  }

  // m is glyph coverage (1..1000) or an outline level (1001..1005).
  uint8_t Mix(uint16_t m, uint8_t pixel) const {
    if (m >= kOutlineLevel1) return table_[m - kOutlineLevel1][pixel];
    return Weighted(pixel, Glyph(m, pixel), glyphWeights_);
  }

 private:
  int64_t Glyph(uint16_t m, int64_t pixel) const {
    const int64_t base = outline_ ? outlineBrightness_ : pixel;
    return base + int64_t(m) * (fontBrightness_ - base) / 255;
  }

  // Weighted(p, k, pair) for every p. The numerator grows by the background weight per step,
  // so the quotient is carried along instead of dividing 256 times.
  static void Tabulate(int64_t k, const WeightPair& pair, std::array<uint8_t, 256>& table) {
    const int64_t sum = int64_t(pair.stamp) + pair.background;
    if (pair.background == 0 || k < 0) {
      for (int p = 0; p < 256; ++p) table[p] = Weighted(p, k, pair);
      return;
    }
    int64_t quotient = k * pair.stamp / sum;
    int64_t remainder = k * pair.stamp % sum;
    const int64_t quotientStep = pair.background / sum;
    const int64_t remainderStep = pair.background % sum;
    for (int p = 0; p < 256; ++p) {
      table[p] = uint8_t(std::clamp<int64_t>(quotient, 0, 255));
      quotient += quotientStep;
      remainder += remainderStep;
      if (remainder >= sum) {
        remainder -= sum;
        ++quotient;
      }
    }
  }

  static uint8_t Weighted(int64_t pixel, int64_t k, const WeightPair& pair) {
    const int64_t value = pair.background == 0 ? k
                                               : (pixel * pair.background + k * pair.stamp) /
                                                     (int64_t(pair.stamp) + pair.background);
    return uint8_t(std::clamp<int64_t>(value, 0, 255));
  }

  const WeightPair glyphWeights_;
  const bool outline_;
  const int64_t fontBrightness_;
  const int64_t outlineBrightness_;
  std::array<std::array<uint8_t, 256>, 5> table_;
};

}  // namespace

const StampSettings& StampOf(const AppSettings& settings, int kind) {
  return kind == kDateStamp ? settings.dateStamp : settings.timeStamp;
}

StampState::StampState(const AppSettings& appSettings, const FormatTables& formatTables,
                       const Mp4File& file)
    : settings(appSettings), formats(formatTables), mp4(file) {
  weights.fill(InitialWeights());
}

void StampState::BuildSchedules(uint32_t rateNumerator, uint32_t rateDenominator) {
  for (int kind = 0; kind < kStampKinds; ++kind) {
    const StampSettings& stamp = StampOf(settings, kind);
    schedules[kind] =
        stamp.enabled ? BuildSchedule(stamp, rateNumerator, rateDenominator) : StampSchedule{};
    weights[kind] = InitialWeights();
  }
}

void StampState::Advance() {
  prevShown = shown;
  keys.prevDate = keys.date;
  keys.prevSeconds = keys.seconds;
}

int StampFrame(StampState& state, uint8_t* luma, uint32_t width, uint32_t height,
               uint32_t sampleIndex, float horizontalScale, float verticalScale) {
  const AppSettings& settings = state.settings;
  state.shown = {false, false};
  TimeCode code;
  uint32_t timescale = 0;
  uint32_t averageDuration = 0;
  if (!state.mp4.GetFrameTimeCode(sampleIndex, AdjustmentOf(settings), code, timescale,
                                  averageDuration))
    return 0;
  state.keys.date = PackedDate(code);
  state.keys.seconds = SecondsOfDay(code);

  for (int kind = 0; kind < kStampKinds; ++kind) {
    const StampSettings& stamp = StampOf(settings, kind);
    if (stamp.enabled)
      state.shown[kind] =
          Evaluate(stamp, state.schedules[kind], state.weights[kind], sampleIndex, state.keys);
  }
  if (!state.shown[kDateStamp] && !state.shown[kTimeStamp]) return 0;

  for (int kind = 0; kind < kStampKinds; ++kind)
    if (state.shown[kind]) ApplyTransparency(StampOf(settings, kind), state.weights[kind]);
  FillTime(state, code, timescale, averageDuration);

  // Positions are in pixels of the source frame; a resized frame moves them with it.
  const int rotation = state.mp4.VideoRotation();
  for (int kind = 0; kind < kStampKinds; ++kind) {
    if (!state.shown[kind]) continue;
    const StampSettings& stamp = StampOf(settings, kind);
    uint32_t x = stamp.posX;
    uint32_t y = stamp.posY;
    if (horizontalScale != 1.0f) x = uint32_t(float(x) * horizontalScale);
    if (verticalScale != 1.0f) y = uint32_t(float(y) * verticalScale);
    if (NeedsRedraw(state, kind))
      Redraw(state, kind, StampText(state, kind, code, timescale, averageDuration), x, y,
             horizontalScale);
    Blend(state.images[kind], stamp, x, y, state.weights[kind], luma, width, height, rotation);
  }
  return 0;
}

void Blend(const StampImage& image, const StampSettings& stamp, uint32_t x, uint32_t y,
           const BlendWeights& weights, uint8_t* luma, uint32_t width, uint32_t height,
           int videoRotation) {
  if (!image.HasMask() || !luma) return;
  const int64_t frameWidth = width;
  const int64_t frameHeight = height;
  int64_t x0 = x;
  int64_t y0 = y;
  const int videoTurn = QuarterTurns(videoRotation);
  switch (videoTurn) {
    case 90:
      x0 = y;
      y0 = frameHeight - x;
      break;
    case 180:
      x0 = frameWidth - x;
      y0 = frameHeight - y;
      break;
    case 270:
      x0 = frameWidth - y;
      y0 = x;
      break;
  }
  // Mask element (u, v) lands on column x0 + u*cu + v*cv, row y0 + u*ru + v*rv.
  int cu = 1, cv = 0, ru = 0, rv = 1;
  switch ((QuarterTurns(stamp.rotation) + videoTurn) % 360) {
    case 90:  // reading upwards
      cu = 0, cv = 1, ru = -1, rv = 0;
      break;
    case 180:
      cu = -1, cv = 0, ru = 0, rv = -1;
      break;
    case 270:  // reading downwards
      cu = 0, cv = -1, ru = 1, rv = 0;
      break;
  }

  const PixelMixer mixer(stamp, weights);
  const int64_t pixelStep = cu + int64_t(ru) * frameWidth;
  for (int v = 0; v < image.rows; ++v) {
    // Along a mask row one frame coordinate stays and the other moves by one per element.
    const int64_t column0 = x0 + int64_t(v) * cv;
    const int64_t row0 = y0 + int64_t(v) * rv;
    int64_t first = 0;
    int64_t end = image.width;
    if (!ClipAxis(column0, cu, frameWidth, first, end) ||
        !ClipAxis(row0, ru, frameHeight, first, end))
      continue;
    const uint16_t* elements = image.mask.get() + size_t(v) * image.stride;
    uint8_t* pixel = luma + (row0 + first * ru) * frameWidth + column0 + first * cu;
    for (int64_t u = first; u < end; ++u, pixel += pixelStep)
      *pixel = mixer.Mix(elements[u], *pixel);
  }
}

bool DrawPreviewStamps(StampState& state, uint8_t* luma, uint32_t width, uint32_t height,
                       uint32_t frameIndex) {
  const AppSettings& settings = state.settings;
  TimeCode code;
  uint32_t timescale = 0;
  uint32_t averageDuration = 0;
  const bool hasCode = state.mp4.GetFrameTimeCode(frameIndex, AdjustmentOf(settings), code,
                                                  timescale, averageDuration);
  if (hasCode)
    FillTime(state, code, timescale, averageDuration);
  else
    code = kConstantTextTime;

  const int rotation = state.mp4.VideoRotation();
  for (int kind = 0; kind < kStampKinds; ++kind) {
    const StampSettings& stamp = StampOf(settings, kind);
    const bool constantText =
        stamp.formatIndex == 0 && !stamp.customHasDate && !stamp.customHasTime;
    state.shown[kind] = stamp.enabled && (hasCode || constantText);
    if (!state.shown[kind]) continue;
    BlendWeights weights = InitialWeights();
    ApplyTransparency(stamp, weights);
    Redraw(state, kind, StampText(state, kind, code, timescale, averageDuration), stamp.posX,
           stamp.posY, 1.0f);
    Blend(state.images[kind], stamp, stamp.posX, stamp.posY, weights, luma, width, height,
          rotation);
  }
  return hasCode;
}

}  // namespace quarvix
