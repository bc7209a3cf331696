/*
 * Turns a stamp's durations and the frame rate into frame counts, then decides frame by frame
 * whether the stamp shows and with which blend weights. BuildSchedule runs first. Evaluate then
 * keeps the window and the fade level in the StampSchedule between calls and writes the raw
 * weights. ApplyTransparency derives the applied weights from those raw ones.
 */
#include "stamp/stamp_schedule.h"

#include <algorithm>
#include <limits>

#include "settings/stamp_style.h"

namespace quarvix {
namespace {

constexpr int64_t kMaxFrames = std::numeric_limits<int32_t>::max();
// The blend divides by fade x fade, which must fit its 32-bit field.
constexpr int64_t kMaxFadeFrames = 46340;

// Background weights of pairs 2..5, the outer outline levels. At full strength the glyphs and
// outline level 1 keep no background.
constexpr std::array<uint32_t, 6> kBackgroundWeights = {0, 0, 800, 2000, 4000, 7000};
constexpr uint32_t kFullWeight = 1000;

// Frame counts saturate instead of wrapping, whatever the durations and the rate.
int32_t Saturate(int64_t frames) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(frames, std::numeric_limits<int32_t>::min(), kMaxFrames));
}

int32_t Frames(int64_t fps, uint32_t seconds) {
  return Saturate(fps * seconds);
}

// Keys compare as unsigned 32-bit values with wrap-around, so the all-ones "previous" keys of a
// fresh job always start a scene.
bool NewScene(const ClockKeys& keys, uint32_t threshold) {
  // A gap of up to threshold + 1 seconds keeps the scene. For example, prevSeconds 3600 and
  // threshold 60 give limit 3661: 3661 continues the scene, while 3662 or an earlier second starts
  // a new one.
  const uint32_t limit = keys.prevSeconds + threshold + 1u;
  return keys.date < keys.prevDate || keys.date > keys.prevDate + 1u ||
         (keys.date == keys.prevDate + 1u && keys.seconds + 86400u > limit) ||
         (keys.date == keys.prevDate && (keys.seconds < keys.prevSeconds || keys.seconds > limit));
}

// With fade 10 and level 5, pairs 0 and 1 become (25, 75) and pairs 2..5 get stamp weight 25 x
// 1000 / 100 = 250 with their background unchanged.
void SetFadeWeights(const StampSchedule& schedule, BlendWeights& weights) {
  const int64_t level = schedule.fadeLevel;
  if (level == schedule.fade || schedule.fadeSquare <= 0) {
    for (size_t k = 0; k < weights.raw.size(); ++k) {
      weights.raw[k] = {kFullWeight, kBackgroundWeights[k]};
    }
    return;
  }
  const uint64_t square = static_cast<uint64_t>(level * level);
  const uint64_t fadeSquare = static_cast<uint64_t>(schedule.fadeSquare);
  weights.raw[0] =
      weights.raw[1] = {static_cast<uint32_t>(square), static_cast<uint32_t>(fadeSquare - square)};
  const auto stamp = static_cast<uint32_t>(square * kFullWeight / fadeSquare);
  for (size_t k = 2; k < weights.raw.size(); ++k) weights.raw[k] = {stamp, kBackgroundWeights[k]};
}

}  // namespace

StampSchedule BuildSchedule(const StampStyle& stamp, uint32_t rateNumerator,
                            uint32_t rateDenominator) {
  int64_t fps = 0;
  if (rateDenominator != 0) {
    const float rate = static_cast<float>(rateNumerator) / static_cast<float>(rateDenominator);
    // 30000/1001 is 29.97, which rounds to 30. A zero denominator leaves fps at 0, so every count
    // is 0.
    fps = std::min(static_cast<int64_t>(rate + 0.5f), kMaxFrames);
  }
  StampSchedule s;
  s.sceneOn = Frames(fps, stamp.sceneOnSeconds);
  s.dateOn = Frames(fps, stamp.dateOnSeconds);
  s.periodOn = Frames(fps, stamp.periodOnSeconds);
  s.period = Frames(fps, stamp.periodSeconds);
  s.fade = static_cast<int32_t>(std::min<int64_t>(Frames(fps, stamp.fadeSeconds), kMaxFadeFrames));
  // Cannot overflow, since fade was capped at 46340 just above.
  s.fadeSquare = s.fade * s.fade;
  s.delay = Frames(fps, stamp.delaySeconds);
  return s;
}

BlendWeights InitialWeights() {
  BlendWeights w;
  for (size_t k = 0; k < w.raw.size(); ++k) w.raw[k] = {kFullWeight, kBackgroundWeights[k]};
  w.applied = w.raw;
  return w;
}

bool Evaluate(const StampStyle& stamp, StampSchedule& schedule, BlendWeights& weights,
              uint32_t position, const ClockKeys& keys) {
  bool trigger = false;
  int32_t on = 0;
  switch (stamp.scheduleMode) {
    case 1:
      trigger = NewScene(keys, stamp.sceneThreshold);
      on = schedule.sceneOn;
      break;
    case 2:
      trigger = keys.date != keys.prevDate;
      on = schedule.dateOn;
      break;
    case 3:
      // A period of 0 frames (0 seconds, or a rate below half a frame per second) never fires.
      trigger = schedule.period > 0 && position % static_cast<uint32_t>(schedule.period) == 0;
      on = schedule.periodOn;
      break;
    default:
      // Every frame, without delay or fade.
      return true;
  }
  const int64_t a = position;
  // A trigger inside a running window restarts it and drops the fade level to 0.
  if (trigger) {
    const int64_t delay = stamp.delayEnabled ? schedule.delay : 0;
    // With fade 3, start 10 and end 20, the level climbs to 1, 2 and 3 over frames 10..12. It
    // holds at 3 through frame 17, then falls to 2 and 1 at frames 18 and 19.
    schedule.windowStart = Saturate(a + delay);
    schedule.windowEnd = Saturate(int64_t{schedule.windowStart} + on);
    schedule.fadeInEnd = Saturate(int64_t{schedule.windowStart} + schedule.fade);
    schedule.fadeOutStart = Saturate(int64_t{schedule.windowEnd} - schedule.fade);
    schedule.fadeLevel = 0;
  }
  // The window is half-open: windowEnd itself no longer shows the stamp.
  if (a < schedule.windowStart || a >= schedule.windowEnd) {
    schedule.fadeLevel = 0;
    return false;
  }
  // Without fade the raw weights stay as they were.
  if (!stamp.fadeEnabled) return true;
  if (a < schedule.fadeInEnd) {
    ++schedule.fadeLevel;
  } else if (a > schedule.fadeOutStart) {
    --schedule.fadeLevel;
  }
  SetFadeWeights(schedule, weights);
  return true;
}

void ApplyTransparency(const StampStyle& stamp, BlendWeights& weights) {
  const uint64_t percent = static_cast<uint64_t>(std::clamp(stamp.transparency, 0, 100));
  for (size_t k = 0; k < weights.raw.size(); ++k) {
    const WeightPair& raw = weights.raw[k];
    // At 25 percent, raw (1000, 800) becomes applied (750, 1050).
    const auto moved = static_cast<uint32_t>(raw.stamp * percent / 100);
    weights.applied[k] = {raw.stamp - moved, raw.background + moved};
  }
}

}  // namespace quarvix
