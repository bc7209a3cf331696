// Per-frame decision whether a stamp shows, and with which blend weights (fades, transparency).
#pragma once

#include <array>
#include <cstdint>

namespace quarvix {

struct StampStyle;

// The clock keys of the current and the previous evaluated frame. The previous keys start with
// all bits set, so the first frame always starts a window.
struct ClockKeys {
  uint32_t date = 0xFFFFFFFFu;     // year x 2048 + month x 64 + day
  uint32_t seconds = 0xFFFFFFFFu;  // hour x 3600 + minute x 60 + second
  uint32_t prevDate = 0xFFFFFFFFu;
  uint32_t prevSeconds = 0xFFFFFFFFu;
};

struct WeightPair {
  uint32_t stamp = 0;
  uint32_t background = 0;
};

// Pair 0 for glyph pixels, pairs 1..5 for outline levels 1..5.
struct BlendWeights {
  std::array<WeightPair, 6> raw;
  std::array<WeightPair, 6> applied;  // after transparency
};

// Frame counts derived from the stamp's durations and the frame rate.
struct StampSchedule {
  int32_t sceneOn = 0;
  int32_t dateOn = 0;
  int32_t periodOn = 0;
  int32_t period = 0;
  int32_t spare = 0;
  int32_t fade = 0;
  int32_t fadeSquare = 0;
  int32_t delay = 0;
  int32_t windowStart = 0;
  int32_t windowEnd = 0;
  int32_t fadeInEnd = 0;
  int32_t fadeOutStart = 0;
  int32_t fadeLevel = 0;
};

StampSchedule BuildSchedule(const StampStyle& stamp, uint32_t rateNumerator,
                            uint32_t rateDenominator);
// The raw pairs before any evaluation: (1000,0) (1000,0) (1000,800) (1000,2000) (1000,4000)
// (1000,7000); applied = raw.
BlendWeights InitialWeights();
// Whether the stamp shows at this frame position; updates the window, fade level and raw weights.
bool Evaluate(const StampStyle& stamp, StampSchedule& schedule, BlendWeights& weights,
              uint32_t position, const ClockKeys& keys);
// applied = raw with `transparency` percent of each stamp weight moved to the background.
void ApplyTransparency(const StampStyle& stamp, BlendWeights& weights);

}  // namespace quarvix
