/*
 * Checks how a StampSchedule, built from a stamp style and a frame rate, decides frame by frame
 * whether the stamp is shown, and how its fade and transparency shape the blend weights. StampRun
 * holds the style, the schedule, the weights and the clock keys, and feeds each frame's packed
 * date and seconds of day to Evaluate, which updates the schedule and weights in place. The tests
 * cover rounding the rate to whole frames, saturating huge durations, the window rules of each
 * schedule mode, scene-change detection from clock gaps, and the fade level and its weights.
 * ApplyTransparency is called after Evaluate to derive the applied weights from the raw ones.
 */
#include "stamp/stamp_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

// Month times 64 and year times 2048 leave day 6 bits and month 5 bits, so packed values order
// like calendar dates, and the next day in the same month is exactly one higher.
constexpr uint32_t Date(uint32_t year, uint32_t month, uint32_t day) {
  return year * 2048 + month * 64 + day;
}
constexpr uint32_t Seconds(uint32_t h, uint32_t m, uint32_t s) {
  return h * 3600 + m * 60 + s;
}

// Fade, delay and transparency are switched off, so each test turns on only the effect it checks.
StampStyle Stamp(int mode) {
  AppSettings settings;
  ResetSettings(settings);
  StampStyle s = StampStyleFrom(settings.dateStamp);
  s.scheduleMode = mode;
  s.fadeEnabled = false;
  s.delayEnabled = false;
  s.transparency = 0;
  return s;
}

// Drives one stamp frame by frame, the way the stamp thread does.
struct StampRun {
  explicit StampRun(const StampStyle& s, uint32_t rateNum = 1, uint32_t rateDen = 1)
      : stamp(s), schedule(BuildSchedule(s, rateNum, rateDen)), weights(InitialWeights()) {}

  // The current keys become the previous ones before the new clock is stored, so Evaluate judges
  // the step from the last frame; the first call compares against default-constructed keys.
  bool Step(uint32_t position, uint32_t date, uint32_t seconds) {
    keys.prevDate = keys.date;
    keys.prevSeconds = keys.seconds;
    keys.date = date;
    keys.seconds = seconds;
    return Evaluate(stamp, schedule, weights, position, keys);
  }

  // One character per position: '#' shown, '.' not; the clock stands still unless `dates`
  // names a new date for a position.
  std::string Pattern(int positions, const std::vector<std::pair<int, uint32_t>>& dates = {}) {
    std::string out;
    uint32_t date = Date(2020, 12, 25);
    for (int p = 0; p < positions; ++p) {
      for (const auto& [at, d] : dates) {
        if (at == p) date = d;
      }
      out += Step(p, date, Seconds(10, 0, 0)) ? '#' : '.';
    }
    return out;
  }

  StampStyle stamp;
  StampSchedule schedule;
  BlendWeights weights;
  ClockKeys keys;
};

TEST(StampSchedule, FrameCountsFollowTheRoundedRate) {
  struct Case {
    uint32_t num, den;
    int32_t fps;
  };
  // The rate is num/den rounded to nearest: 30000/1001 = 29.97 gives 30, 24000/1001 gives 24, 1/2
  // = 0.5 rounds up to 1, 1/3 gives 0, and a zero numerator or denominator gives 0. Every duration
  // is its seconds times this rate.
  const Case cases[] = {{30000, 1001, 30}, {24000, 1001, 24}, {25, 1, 25}, {60, 1, 60},
                        {1, 2, 1},         {1, 3, 0},         {0, 1, 0},   {30, 0, 0}};
  StampStyle s = Stamp(1);
  s.sceneOnSeconds = 3;
  s.dateOnSeconds = 7;
  s.periodOnSeconds = 6;
  s.periodSeconds = 60;
  s.fadeSeconds = 1;
  s.delaySeconds = 2;
  for (const Case& c : cases) {
    const StampSchedule sc = BuildSchedule(s, c.num, c.den);
    EXPECT_EQ(sc.sceneOn, 3 * c.fps) << c.num << "/" << c.den;
    EXPECT_EQ(sc.dateOn, 7 * c.fps);
    EXPECT_EQ(sc.periodOn, 6 * c.fps);
    EXPECT_EQ(sc.period, 60 * c.fps);
    EXPECT_EQ(sc.fade, c.fps);
    EXPECT_EQ(sc.fadeSquare, c.fps * c.fps);
    EXPECT_EQ(sc.delay, 2 * c.fps);
    // A freshly built schedule has no open window and no fade.
    EXPECT_EQ(sc.windowStart, 0);
    EXPECT_EQ(sc.windowEnd, 0);
    EXPECT_EQ(sc.fadeLevel, 0);
  }
}

TEST(StampSchedule, AbsurdRatesAndDurationsSaturateInsteadOfWrapping) {
  StampStyle s = Stamp(1);
  s.sceneOnSeconds = 86400;
  s.fadeSeconds = 86400;
  const StampSchedule sc = BuildSchedule(s, 4000000000u, 1);
  // 86400 s at 4e9 frames per second overflows int32, so the value clamps to INT32_MAX.
  EXPECT_EQ(sc.sceneOn, INT32_MAX);
  // The fade stays small enough for its square to fit the blend's divisor.
  EXPECT_EQ(sc.fade, 46340);
  // 46340 squared is 2,147,395,600, which fits in int32, while 46341 squared exceeds INT32_MAX.
  EXPECT_EQ(sc.fadeSquare, 46340 * 46340);

  StampRun run(s, 4000000000u, 1);
  // The window opened at position 1000 ends at the saturated value instead of wrapping negative.
  EXPECT_TRUE(run.Step(1000, Date(2020, 1, 1), 0));
  EXPECT_EQ(run.schedule.windowEnd, INT32_MAX);
}

TEST(StampSchedule, AllFramesModeIgnoresDelayAndFade) {
  StampStyle s = Stamp(0);
  s.fadeEnabled = true;
  s.fadeSeconds = 1;
  s.delayEnabled = true;
  s.delaySeconds = 2;
  StampRun run(s, 30, 1);
  const StampSchedule before = run.schedule;
  // Mode 0 shows every frame and leaves the window, fade level and raw weights exactly as they
  // started.
  EXPECT_EQ(run.Pattern(100), std::string(100, '#'));
  EXPECT_EQ(run.schedule.windowEnd, before.windowEnd);
  EXPECT_EQ(run.schedule.fadeLevel, 0);
  const BlendWeights initial = InitialWeights();
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(run.weights.raw[k].stamp, initial.raw[k].stamp);
    EXPECT_EQ(run.weights.raw[k].background, initial.raw[k].background);
  }
}

TEST(StampSchedule, WindowsOfEachMode) {
  // At 1 fps every second is one frame.
  struct Case {
    const char* name;
    int mode;
    uint32_t on;
    uint32_t period;
    uint32_t delay;  // 0 = delay off
    std::vector<std::pair<int, uint32_t>> dateChanges;
    const char* expected;
  };
  const uint32_t nextDay = Date(2020, 12, 26);
  // At 1 fps: a delay of 2 shifts the 3-frame scene to positions 2 to 4; a new date at 5 reopens
  // the date window for positions 5 to 7; a delay of 1 moves the windows to 1 and 6; periodic mode
  // shows 2 of every 4 frames.
  const Case cases[] = {
      {"scene", 1, 3, 0, 0, {}, "###........."},
      {"scene with delay", 1, 3, 0, 2, {}, "..###......."},
      {"scene on new date", 1, 2, 0, 0, {{6, Date(2021, 1, 1)}}, "##....##...."},
      {"date", 2, 3, 0, 0, {}, "###........."},
      {"date change", 2, 3, 0, 0, {{5, nextDay}}, "###..###...."},
      {"date change with delay", 2, 3, 0, 1, {{5, nextDay}}, ".###..###..."},
      {"periodic", 3, 2, 4, 0, {}, "##..##..##.."},
      {"periodic with delay", 3, 2, 4, 1, {}, ".##..##..##."},
      {"period 0 never fires", 3, 2, 0, 0, {}, "............"},
  };
  for (const Case& c : cases) {
    StampStyle s = Stamp(c.mode);
    s.sceneOnSeconds = s.dateOnSeconds = s.periodOnSeconds = c.on;
    s.periodSeconds = c.period;
    s.delayEnabled = c.delay != 0;
    s.delaySeconds = c.delay;
    StampRun run(s);
    EXPECT_EQ(run.Pattern(12, c.dateChanges), c.expected) << c.name;
  }
}

TEST(StampSchedule, PeriodBelowOneFrameNeverFires) {
  StampStyle s = Stamp(3);
  s.periodSeconds = 60;
  s.periodOnSeconds = 6;
  StampRun run(s, 1, 3);  // 0.33 fps rounds to 0
  // 60 s at 0 fps is 0 frames, and a zero period disables periodic mode.
  EXPECT_EQ(run.schedule.period, 0);
  EXPECT_EQ(run.Pattern(5), ".....");
}

TEST(StampSchedule, SceneChangeRules) {
  struct Case {
    const char* name;
    uint32_t prevDate, prevSeconds, date, seconds, threshold;
    bool newScene;
  };
  const uint32_t day = Date(2020, 12, 25);
  const uint32_t next = Date(2020, 12, 26);
  // A new scene needs a gap larger than threshold plus one second: with a threshold of 2, a gap of
  // 3 continues and a gap of 4 starts one. From 23:59:59 to midnight of the next packed date
  // counts as one second, while month and year ends, and any step back in time, always start a
  // scene.
  const Case cases[] = {
      {"gap 3, threshold 2", day, Seconds(10, 0, 0), day, Seconds(10, 0, 3), 2, false},
      {"gap 4, threshold 2", day, Seconds(10, 0, 0), day, Seconds(10, 0, 4), 2, true},
      {"same second", day, Seconds(10, 0, 0), day, Seconds(10, 0, 0), 0, false},
      {"next second, threshold 0", day, Seconds(10, 0, 0), day, Seconds(10, 0, 1), 0, false},
      {"clock steps back", day, Seconds(10, 0, 5), day, Seconds(10, 0, 4), 10, true},
      {"midnight, threshold 0", day, Seconds(23, 59, 59), next, 0, 0, false},
      {"midnight, threshold 5", day, Seconds(23, 59, 59), next, 0, 5, false},
      {"midnight with a gap", day, Seconds(23, 59, 59), next, Seconds(0, 0, 5), 2, true},
      {"end of month", Date(2020, 1, 31), Seconds(23, 59, 59), Date(2020, 2, 1), 0, 100, true},
      {"end of year", Date(2020, 12, 31), Seconds(23, 59, 59), Date(2021, 1, 1), 0, 100, true},
      {"date goes back", next, 0, day, Seconds(23, 59, 59), 100, true},
  };
  for (const Case& c : cases) {
    StampStyle s = Stamp(1);
    s.sceneOnSeconds = 1;
    s.sceneThreshold = c.threshold;
    StampRun run(s);
    // The first step must start a scene, so the second step is judged against it.
    ASSERT_TRUE(run.Step(0, c.prevDate, c.prevSeconds)) << c.name;
    EXPECT_EQ(run.Step(1, c.date, c.seconds), c.newScene) << c.name;
  }
}

TEST(StampSchedule, FadeRisesHoldsAndFalls) {
  StampStyle s = Stamp(1);
  s.sceneOnSeconds = 3;
  s.sceneThreshold = 2;
  s.fadeEnabled = true;
  s.fadeSeconds = 1;
  StampRun run(s, 30, 1);
  const uint32_t start = 7;
  for (uint32_t p = 0; p < start; ++p) ASSERT_TRUE(run.Step(p, Date(2020, 1, 1), 100));
  // A jump in the clock starts a new scene at `start`.
  std::vector<int32_t> levels;
  for (uint32_t p = start; p < start + 95; ++p) {
    // Jumping from second 100 to second 500 exceeds the threshold of 2, so a new 90-frame scene
    // starts at position 7.
    const bool shown = run.Step(p, Date(2020, 1, 1), 500);
    EXPECT_EQ(shown, p < start + 90) << p;
    levels.push_back(run.schedule.fadeLevel);
  }
  // The level rises from 1 to 30 over the 30-frame fade, holds at 30 for 31 frames, falls from 29
  // to 1, and is 0 once the 90-frame window has closed.
  std::vector<int32_t> expected;
  for (int l = 1; l <= 30; ++l) expected.push_back(l);
  for (int p = 30; p <= 60; ++p) expected.push_back(30);
  for (int l = 29; l >= 1; --l) expected.push_back(l);
  expected.resize(95, 0);
  EXPECT_EQ(levels, expected);
}

TEST(StampSchedule, FadeWeightsAndTransparency) {
  StampStyle s = Stamp(1);
  s.sceneOnSeconds = 3;
  s.fadeEnabled = true;
  s.fadeSeconds = 1;
  struct Case {
    int level;
    int transparency;
    WeightPair text, outline1, outline2, outline5;
  };
  // At level 15 of a 30-frame fade the text pair is 15*15 = 225 against 900 - 225 = 675, where 900
  // is the fade's square; the outline pairs scale their stamp weight to 1000*225/900 = 250 and
  // keep their background. A transparency of 50 moves half of the stamp weight to the background:
  // 1000 becomes 500 and 800 becomes 1300.
  const Case cases[] = {
      {15, 0, {225, 675}, {225, 675}, {250, 800}, {250, 7000}},
      {1, 0, {1, 899}, {1, 899}, {1, 800}, {1, 7000}},
      {30, 0, {1000, 0}, {1000, 0}, {1000, 800}, {1000, 7000}},
      {30, 50, {500, 500}, {500, 500}, {500, 1300}, {500, 7500}},
      {30, 90, {100, 900}, {100, 900}, {100, 1700}, {100, 7900}},
      {15, 50, {113, 787}, {113, 787}, {125, 925}, {125, 7125}},
  };
  for (const Case& c : cases) {
    s.transparency = c.transparency;
    StampRun run(s, 30, 1);
    for (int p = 0; p < c.level; ++p) ASSERT_TRUE(run.Step(p, Date(2020, 1, 1), 0));
    ASSERT_EQ(run.schedule.fadeLevel, c.level);
    // The applied weights derive from the raw ones that Evaluate left for this frame.
    ApplyTransparency(s, run.weights);
    const auto& w = run.weights.applied;
    const WeightPair expected[] = {c.text, c.outline1, c.outline2, c.outline5};
    const size_t pairs[] = {0, 1, 2, 5};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(w[pairs[i]].stamp, expected[i].stamp) << c.level << "/" << c.transparency;
      EXPECT_EQ(w[pairs[i]].background, expected[i].background) << c.level << "/" << c.transparency;
      // The blend divides by the pair's sum, which transparency never changes.
      EXPECT_EQ(w[pairs[i]].stamp + w[pairs[i]].background,
                run.weights.raw[pairs[i]].stamp + run.weights.raw[pairs[i]].background);
    }
  }
}

TEST(StampSchedule, FadeOfZeroSecondsShowsAtFullWeight) {
  StampStyle s = Stamp(1);
  s.sceneOnSeconds = 2;
  s.fadeEnabled = true;
  s.fadeSeconds = 0;
  StampRun run(s, 30, 1);
  // Two seconds at 30 fps is 60 shown frames, then the window closes.
  EXPECT_EQ(run.Pattern(61), std::string(60, '#') + ".");
  // 2020-01-02 is earlier than the 2020-12-25 that Pattern used, so the date going back starts a
  // new scene; with a zero fade the level stays 0 and the text weights stay 1000 against 0.
  ASSERT_TRUE(run.Step(61, Date(2020, 1, 2), 0));
  EXPECT_EQ(run.schedule.fadeLevel, 0);
  EXPECT_EQ(run.weights.raw[0].stamp, 1000u);
  EXPECT_EQ(run.weights.raw[0].background, 0u);
}

TEST(StampSchedule, NewTriggerRestartsWindowAndFade) {
  StampStyle s = Stamp(2);
  s.dateOnSeconds = 3;
  s.fadeEnabled = true;
  s.fadeSeconds = 1;
  StampRun run(s, 10, 1);
  // At 10 fps the fade is 10 frames long, so eight shown frames reach level 8.
  for (uint32_t p = 0; p < 8; ++p) ASSERT_TRUE(run.Step(p, Date(2020, 1, 1), 0));
  EXPECT_EQ(run.schedule.fadeLevel, 8);
  // A date change inside the window restarts it at 8 with end 8 + 30 = 38 and resets the fade
  // level to 1.
  ASSERT_TRUE(run.Step(8, Date(2020, 1, 2), 0));
  EXPECT_EQ(run.schedule.fadeLevel, 1);
  EXPECT_EQ(run.schedule.windowStart, 8);
  EXPECT_EQ(run.schedule.windowEnd, 38);
}

TEST(StampSchedule, TransparencyOnInitialWeights) {
  struct Case {
    int transparency;
    WeightPair text, outline2;
  };
  // 33% leaves 1000*67/100 = 670 for the stamp and adds the removed 330 to each background, so the
  // second outline pair's 800 becomes 1130.
  const Case cases[] = {
      {0, {1000, 0}, {1000, 800}}, {50, {500, 500}, {500, 1300}}, {33, {670, 330}, {670, 1130}}};
  for (const Case& c : cases) {
    StampStyle s = Stamp(0);
    s.transparency = c.transparency;
    BlendWeights w = InitialWeights();
    ApplyTransparency(s, w);
    EXPECT_EQ(w.applied[0].stamp, c.text.stamp) << c.transparency;
    EXPECT_EQ(w.applied[0].background, c.text.background) << c.transparency;
    EXPECT_EQ(w.applied[2].stamp, c.outline2.stamp) << c.transparency;
    EXPECT_EQ(w.applied[2].background, c.outline2.background) << c.transparency;
  }
}

}  // namespace
}  // namespace quarvix
