#include "stamp/stamp_compositor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mp4/mp4_file.h"
#include "mp4/time_code.h"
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

int16_t RectCoordinate(int64_t value) {
  return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

void FillTime(StampState& state, const TimeCode& code, uint32_t timescale, uint32_t averageDuration,
              int32_t utcOffset) {
  state.time = ToBrokenDownTime(code);
  state.frameNumber = code.frameNumber;
  state.utcOffset = utcOffset;
  state.timescale = timescale;
  state.averageDuration = averageDuration;
}

std::string StampText(const StampState& state, int kind, const TimeCode& code, uint32_t timescale,
                      uint32_t averageDuration) {
  if (kind == kDateStamp) return FormatDateText(code, state.description, state.formats);
  return FormatTimeText(code, ElapsedMilliseconds(averageDuration, code.frameNumber, timescale),
                        state.description, state.formats);
}

// Whether the stamp's text can differ from the one its image holds.
bool NeedsRedraw(const StampState& state, int kind) {
  const StampStyle& stamp = StampOf(state.description, kind);
  const bool dateChanged = state.keys.date != state.keys.prevDate;
  const bool secondsChanged = state.keys.seconds != state.keys.prevSeconds;
  const bool custom = stamp.formatIndex == 0;
  // An image lost to a failed allocation is retried rather than left out until the text changes.
  if (!state.prevShown[kind] || !state.images[kind].HasMask()) return true;
  if (kind == kDateStamp) return dateChanged || (custom && stamp.customHasTime && secondsChanged);
  // Formats above 8 carry frame or millisecond counters that change on every frame.
  return stamp.formatIndex > 8 || secondsChanged || (custom && stamp.customHasDate && dateChanged);
}

void Redraw(StampState& state, int kind, const std::string& text, float fontScale) {
  state.rasterizer.Rasterize(state.images[kind], text, StampOf(state.description, kind), fontScale,
                             state.description.language);
  ++state.redraws[kind];
}

// Records where the image was drawn last.
void SetImagePosition(StampImage& image, const StampOrigin& origin) {
  image.left = RectCoordinate(origin.x);
  image.top = RectCoordinate(origin.y);
  image.right = RectCoordinate(origin.x + image.width);
  image.bottom = RectCoordinate(origin.y + image.rows);
}

bool Anchored(const StampState& state, int kind) {
  return state.anchors[kind].anchor != StampAnchor::kAbsolute;
}

std::array<AnchorPlacement, kStampKinds> AnchorsOf(const JobDescription& description) {
  return {description.stamps[kDateStamp].placement, description.stamps[kTimeStamp].placement};
}

// Opacities are fractions of this; a chroma sample is shared by up to 2x2 luma pixels.
constexpr uint32_t kFullOpacity = 1u << 16;
constexpr int32_t kNeutralChroma = 128;

// The blend of mask elements into luma values, and how much of the picture's colour each one
// hides. Outline levels blend a fixed brightness, so their results are tabled per luma value
// rather than divided out for every element.
class PixelMixer {
 public:
  PixelMixer(const StampStyle& stamp, const BlendWeights& weights)
      : glyphWeights_(weights.applied[0]),
        outline_(stamp.outline != 0),
        fontBrightness_(stamp.fontBrightness),
        outlineBrightness_(stamp.outlineBrightness) {
    for (int level = 1; level <= 5; ++level) {
      Tabulate(outlineBrightness_, weights.applied[level], table_[level - 1]);
      ringOpacity_[level - 1] = Opacity(weights.applied[level]);
    }
    // Over an outline a glyph replaces the pixel whatever its coverage; without one, coverage
    // scales how much of the pixel it replaces.
    const uint32_t glyph = Opacity(glyphWeights_);
    for (uint32_t m = 0; m <= kMaxCoverage; ++m)
      glyphOpacity_[m] = outline_ ? glyph : glyph * m / kMaxCoverage;
  }

  // m is glyph coverage (1..1000) or an outline level (1001..1005).
  uint8_t Mix(uint16_t m, uint8_t pixel) const {
    if (m >= kOutlineLevel1) return table_[m - kOutlineLevel1][pixel];
    return Weighted(pixel, Glyph(m, pixel), glyphWeights_);
  }

  // How far element m moves its pixel toward the stamp's grey, as Mix does with the luma.
  uint32_t Opacity(uint16_t m) const {
    if (m >= kOutlineLevel1) return ringOpacity_[m - kOutlineLevel1];
    return glyphOpacity_[std::min(m, kMaxCoverage)];
  }

 private:
  static uint32_t Opacity(const WeightPair& pair) {
    if (pair.background == 0) return kFullOpacity;
    return uint32_t(uint64_t(pair.stamp) * kFullOpacity / (uint64_t(pair.stamp) + pair.background));
  }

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
  std::array<uint32_t, 5> ringOpacity_;
  std::array<uint32_t, kMaxCoverage + 1> glyphOpacity_;
};

// Moves a chroma value toward neutral grey by `opacity`, rounded to the nearest level.
uint8_t TowardNeutral(uint8_t value, uint32_t opacity) {
  const int32_t shift = (kNeutralChroma - value) * int32_t(opacity);
  return uint8_t(value + ((shift + int32_t(kFullOpacity / 2)) >> 16));
}

// Where a stamp image lands in a W x H frame: mask element (u, v) on column
// x0 + u*cu + v*cv, row y0 + u*ru + v*rv, and the rectangle that covers, before clipping.
struct Placement {
  int64_t x0, y0;
  int cu, cv, ru, rv;
  StampRect rect;
};

Placement Place(const StampImage& image, const StampStyle& stamp, int64_t x, int64_t y,
                uint32_t width, uint32_t height, int videoRotation) {
  const int64_t frameWidth = width;
  const int64_t frameHeight = height;
  Placement p{x, y, 1, 0, 0, 1, {}};
  const int videoTurn = QuarterTurns(videoRotation);
  switch (videoTurn) {
    case 90:
      p.x0 = y;
      p.y0 = frameHeight - x;
      break;
    case 180:
      p.x0 = frameWidth - x;
      p.y0 = frameHeight - y;
      break;
    case 270:
      p.x0 = frameWidth - y;
      p.y0 = x;
      break;
  }
  switch ((QuarterTurns(stamp.rotation) + videoTurn) % 360) {
    case 90:  // reading upwards
      p.cu = 0, p.cv = 1, p.ru = -1, p.rv = 0;
      break;
    case 180:
      p.cu = -1, p.cv = 0, p.ru = 0, p.rv = -1;
      break;
    case 270:  // reading downwards
      p.cu = 0, p.cv = -1, p.ru = 1, p.rv = 0;
      break;
  }
  const int64_t lastU = std::max(image.width - 1, 0);
  const int64_t lastV = std::max(image.rows - 1, 0);
  p.rect.left = p.x0 + std::min<int64_t>(0, lastU * p.cu) + std::min<int64_t>(0, lastV * p.cv);
  p.rect.right = p.x0 + std::max<int64_t>(0, lastU * p.cu) + std::max<int64_t>(0, lastV * p.cv);
  p.rect.top = p.y0 + std::min<int64_t>(0, lastU * p.ru) + std::min<int64_t>(0, lastV * p.rv);
  p.rect.bottom = p.y0 + std::max<int64_t>(0, lastU * p.ru) + std::max<int64_t>(0, lastV * p.rv);
  return p;
}

// Draws one stamp into the luma plane and, unless they are null, the chroma planes of a W x H
// picture; see Blend.
void BlendPlanes(const StampImage& image, const StampStyle& stamp, int64_t x, int64_t y,
                 const BlendWeights& weights, uint8_t* luma, uint8_t* cb, uint8_t* cr,
                 uint32_t width, uint32_t height, int videoRotation) {
  if (!image.HasMask() || !luma || image.width <= 0 || image.rows <= 0) return;
  const int64_t frameWidth = width;
  const int64_t frameHeight = height;
  const Placement place = Place(image, stamp, x, y, width, height, videoRotation);
  const int64_t x0 = place.x0, y0 = place.y0;
  const int cu = place.cu, cv = place.cv, ru = place.ru, rv = place.rv;

  // The stamp's rectangle in the frame, clipped to it. The walk goes over frame rows so that
  // each chroma row is finished once both of its luma rows are.
  const int64_t left = std::max<int64_t>(place.rect.left, 0);
  const int64_t right = std::min(place.rect.right, frameWidth - 1);
  const int64_t top = std::max<int64_t>(place.rect.top, 0);
  const int64_t bottom = std::min(place.rect.bottom, frameHeight - 1);
  if (left > right || top > bottom) return;

  // A quarter turn's inverse is its transpose: the pixel dc columns and dr rows from (x0, y0)
  // shows mask element u = dc*cu + dr*ru, v = dc*cv + dr*rv.
  const int64_t columnStep = cu + int64_t(cv) * image.stride;
  const int64_t rowStep = ru + int64_t(rv) * image.stride;
  const uint16_t* mask = image.mask.get();
  const PixelMixer mixer(stamp, weights);

  // A chroma sample takes the strongest opacity of its luma pixels, so a stamp pixel that hides
  // the picture also hides its colour: no tint of the picture left on the text's edges.
  const int64_t chromaWidth = (frameWidth + 1) / 2;
  const int64_t firstSample = left / 2;
  std::vector<uint32_t> opacity(size_t(right / 2 - firstSample + 1), 0);
  for (int64_t row = top; row <= bottom; ++row) {
    uint8_t* pixels = luma + row * frameWidth;
    int64_t element = (left - x0) * columnStep + (row - y0) * rowStep;
    for (int64_t column = left; column <= right; ++column, element += columnStep) {
      const uint16_t m = mask[element];
      if (m == 0) continue;
      pixels[column] = mixer.Mix(m, pixels[column]);
      uint32_t& sample = opacity[size_t((column >> 1) - firstSample)];
      sample = std::max(sample, mixer.Opacity(m));
    }
    if (!cb || !cr || (row % 2 == 0 && row != bottom)) continue;
    const int64_t rowStart = row / 2 * chromaWidth + firstSample;
    for (size_t i = 0; i < opacity.size(); ++i) {
      if (opacity[i] == 0) continue;
      cb[rowStart + int64_t(i)] = TowardNeutral(cb[rowStart + int64_t(i)], opacity[i]);
      cr[rowStart + int64_t(i)] = TowardNeutral(cr[rowStart + int64_t(i)], opacity[i]);
      opacity[i] = 0;
    }
  }
}

}  // namespace

const StampStyle& StampOf(const JobDescription& description, int kind) {
  return description.stamps[kind == kDateStamp ? kDateStamp : kTimeStamp].style;
}

StampState::StampState(const JobDescription& jobDescription, const FormatTables& formatTables,
                       const Mp4File& file, const RecordingClock& recordingClock)
    : description(jobDescription),
      formats(formatTables),
      mp4(file),
      clock(recordingClock),
      anchors(AnchorsOf(jobDescription)) {
  weights.fill(InitialWeights());
}

float StampFontScale(const StampState& state, int kind, uint32_t width, uint32_t height,
                     float horizontalScale) {
  if (!Anchored(state, kind)) return horizontalScale;
  const int pixels = AnchoredFontPixels(state.anchors[kind], width, height);
  return ScaleForPixelSize(StampOf(state.description, kind).pointSizeTenths, pixels);
}

StampOrigin StampPosition(const StampState& state, int kind, uint32_t width, uint32_t height,
                          float horizontalScale, float verticalScale) {
  const StampStyle& stamp = StampOf(state.description, kind);
  if (Anchored(state, kind)) {
    return AnchoredOrigin(state.images[kind], stamp.rotation, state.anchors[kind], width, height,
                          state.mp4.VideoRotation());
  }
  // Positions are in pixels of the source frame; a resized frame moves them with it.
  uint32_t x = stamp.posX;
  uint32_t y = stamp.posY;
  if (horizontalScale != 1.0f) x = uint32_t(float(x) * horizontalScale);
  if (verticalScale != 1.0f) y = uint32_t(float(y) * verticalScale);
  return {x, y};
}

void StampState::BuildSchedules(uint32_t rateNumerator, uint32_t rateDenominator) {
  for (int kind = 0; kind < kStampKinds; ++kind) {
    const StampStyle& stamp = StampOf(description, kind);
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

namespace {

// Whether the stamp drawn at `at` fits the W x H picture.
StampPlacement PlacementOf(const StampImage& image, const StampStyle& stamp, StampOrigin at,
                           uint32_t width, uint32_t height, int rotation) {
  const StampRect rect = StampFootprint(image, stamp, at.x, at.y, width, height, rotation);
  const bool inside = rect.left >= 0 && rect.top >= 0 && rect.right < int64_t(width) &&
                      rect.bottom < int64_t(height);
  const bool outside = rect.right < 0 || rect.bottom < 0 || rect.left >= int64_t(width) ||
                       rect.top >= int64_t(height);
  return inside    ? StampPlacement::kInside
         : outside ? StampPlacement::kOutside
                   : StampPlacement::kPartlyOutside;
}

}  // namespace

int StampFrame(StampState& state, uint8_t* frame, uint32_t width, uint32_t height,
               uint32_t sampleIndex, float horizontalScale, float verticalScale) {
  const JobDescription& description = state.description;
  state.shown = {false, false};
  TimeCode code;
  uint32_t timescale = 0;
  uint32_t averageDuration = 0;
  int32_t utcOffset = 0;
  if (!state.clock.TimeCodeOf(state.mp4, sampleIndex, description.adjustment, code, timescale,
                              averageDuration, &utcOffset))
    return 0;
  state.keys.date = PackedDate(code);
  state.keys.seconds = SecondsOfDay(code);

  for (int kind = 0; kind < kStampKinds; ++kind) {
    const StampStyle& stamp = StampOf(description, kind);
    if (stamp.enabled)
      state.shown[kind] =
          Evaluate(stamp, state.schedules[kind], state.weights[kind], sampleIndex, state.keys);
  }
  if (!state.shown[kDateStamp] && !state.shown[kTimeStamp]) return 0;

  for (int kind = 0; kind < kStampKinds; ++kind)
    if (state.shown[kind]) ApplyTransparency(StampOf(description, kind), state.weights[kind]);
  FillTime(state, code, timescale, averageDuration, utcOffset);

  const int rotation = state.mp4.VideoRotation();
  for (int kind = 0; kind < kStampKinds; ++kind) {
    if (!state.shown[kind]) continue;
    const StampStyle& stamp = StampOf(description, kind);
    if (NeedsRedraw(state, kind))
      Redraw(state, kind, StampText(state, kind, code, timescale, averageDuration),
             StampFontScale(state, kind, width, height, horizontalScale));
    // An anchored stamp is placed by the size it was drawn at.
    const StampOrigin at =
        StampPosition(state, kind, width, height, horizontalScale, verticalScale);
    SetImagePosition(state.images[kind], at);
    Blend(state.images[kind], stamp, at.x, at.y, state.weights[kind], frame, width, height,
          rotation);
    state.placement[kind] = PlacementOf(state.images[kind], stamp, at, width, height, rotation);
  }
  return 0;
}

StampRect StampFootprint(const StampImage& image, const StampStyle& stamp, int64_t x, int64_t y,
                         uint32_t width, uint32_t height, int videoRotation) {
  return Place(image, stamp, x, y, width, height, videoRotation).rect;
}

void Blend(const StampImage& image, const StampStyle& stamp, int64_t x, int64_t y,
           const BlendWeights& weights, uint8_t* frame, uint32_t width, uint32_t height,
           int videoRotation) {
  if (!frame) return;
  const size_t lumaBytes = size_t(width) * height;
  const size_t chromaBytes = size_t((width + 1) / 2) * ((height + 1) / 2);
  uint8_t* cb = frame + lumaBytes;
  BlendPlanes(image, stamp, x, y, weights, frame, cb, cb + chromaBytes, width, height,
              videoRotation);
}

bool DrawPreviewStamps(StampState& state, uint8_t* frame, uint32_t width, uint32_t height,
                       uint32_t frameIndex) {
  const JobDescription& description = state.description;
  TimeCode code;
  uint32_t timescale = 0;
  uint32_t averageDuration = 0;
  int32_t utcOffset = 0;
  const bool hasCode = state.clock.TimeCodeOf(state.mp4, frameIndex, description.adjustment, code,
                                              timescale, averageDuration, &utcOffset);
  if (hasCode)
    FillTime(state, code, timescale, averageDuration, utcOffset);
  else
    code = kConstantTextTime;

  const int rotation = state.mp4.VideoRotation();
  for (int kind = 0; kind < kStampKinds; ++kind) {
    const StampStyle& stamp = StampOf(description, kind);
    const bool constantText =
        stamp.formatIndex == 0 && !stamp.customHasDate && !stamp.customHasTime;
    state.shown[kind] = stamp.enabled && (hasCode || constantText);
    if (!state.shown[kind]) continue;
    BlendWeights weights = InitialWeights();
    ApplyTransparency(stamp, weights);
    Redraw(state, kind, StampText(state, kind, code, timescale, averageDuration),
           StampFontScale(state, kind, width, height, 1.0f));
    const StampOrigin at = StampPosition(state, kind, width, height, 1.0f, 1.0f);
    SetImagePosition(state.images[kind], at);
    Blend(state.images[kind], stamp, at.x, at.y, weights, frame, width, height, rotation);
    state.placement[kind] = PlacementOf(state.images[kind], stamp, at, width, height, rotation);
  }
  return hasCode;
}

std::string LostStampLine(const StampState& state, int kind, uint32_t width, uint32_t height,
                          const std::string& path) {
  if (!state.shown[kind] || state.placement[kind] == StampPlacement::kInside) return {};
  const StampStyle& stamp = StampOf(state.description, kind);
  const std::string where =
      state.anchors[kind].anchor == StampAnchor::kAbsolute
          ? "at " + std::to_string(stamp.posX) + "," + std::to_string(stamp.posY)
          : "(" + AnchorText(state.anchors[kind]) + ")";
  // The picture as it is shown, turned with the video, as the positions count.
  const bool turned = QuarterTurns(state.mp4.VideoRotation()) % 180 != 0;
  return std::string("The ") + (kind == kDateStamp ? "date" : "time") + " stamp " + where +
         " lies " + (state.placement[kind] == StampPlacement::kPartlyOutside ? "partly " : "") +
         "outside the " + std::to_string(turned ? height : width) + " x " +
         std::to_string(turned ? width : height) + " picture of " + path + ".";
}

}  // namespace quarvix
