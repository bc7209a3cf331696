/*
 * Weights each file by its frame count, so the share done is frames done over all frames. A file
 * of unknown length weighs as much as the average known one. Progress reports add the current
 * file's forward steps to made_ and append a (time, made) sample. The rate is the frames made
 * across the kept samples over the time since the oldest one. Start must come first: until it runs
 * there are no files, and FileStarted and FileEnded ignore every index.
 */
#include "app/run_meter.h"

#include <algorithm>
#include <cmath>

namespace quarvix {
namespace {

// The rate is told over this much of the recent past, and only once this much has passed.
constexpr double kRateWindow = 10;
constexpr double kRateMinimum = 2;

}  // namespace

RunMeter::RunMeter(Clock clock) : clock_(std::move(clock)) {}

void RunMeter::Start(std::vector<int64_t> framesPerFile) {
  frames_ = std::move(framesPerFile);
  ended_.assign(frames_.size(), false);
  int64_t known = 0, sum = 0;
  for (int64_t frames : frames_) {
    if (frames <= 0) continue;
    ++known;
    sum += frames;
  }
  // Counts {100, 0, 300} give 2 known, sum 400 and average 200, so the middle file weighs 200;
  // with none known, each file weighs 1.
  averageFrames_ = known > 0 ? static_cast<double>(sum) / static_cast<double>(known) : 1;
  current_ = -1;
  currentPercent_ = 0;
  made_ = 0;
  samples_.clear();
  // A base sample at zero frames made lets the first reports already span some time.
  Sample();
}

double RunMeter::Weight(int index) const {
  const int64_t frames = frames_[static_cast<size_t>(index)];
  return frames > 0 ? static_cast<double>(frames) : averageFrames_;
}

double RunMeter::FramesDone() const {
  double done = 0;
  for (int i = 0; i < FileCount(); ++i) {
    // An ended file counts at full weight however far its percent got; only the current, unended
    // file counts in part.
    if (ended_[static_cast<size_t>(i)])
      done += Weight(i);
    else if (i == current_)
      done += Weight(i) * currentPercent_ / 100;
  }
  return done;
}

void RunMeter::Sample() {
  const double now = clock_();
  // The pop keeps the oldest sample while the next one is still inside the window. With a window
  // of 10 at time 25 and samples at 12, 14 and 20, only 12 goes, leaving 11 s spanned.
  samples_.emplace_back(now, made_);
  // One sample older than the window stays, so the window is always spanned.
  while (samples_.size() > 2 && samples_[1].first <= now - kRateWindow) samples_.pop_front();
}

void RunMeter::FileStarted(int index) {
  if (index < 0 || index >= FileCount()) return;
  current_ = index;
  currentPercent_ = 0;
  Sample();
}

void RunMeter::FileProgress(double percent) {
  if (current_ < 0) return;
  const double now = std::clamp(percent, 0.0, 100.0);
  // Only a rise adds to made_, so a report lower than the last adds nothing.
  if (now > currentPercent_) made_ += Weight(current_) * (now - currentPercent_) / 100;
  currentPercent_ = now;
  Sample();
}

void RunMeter::FileEnded(int index) {
  if (index < 0 || index >= FileCount()) return;
  ended_[static_cast<size_t>(index)] = true;
  // Once ended, the file counts through ended_, so its partial percent is dropped.
  if (index == current_) currentPercent_ = 0;
  Sample();
}

double RunMeter::Overall() const {
  double total = 0;
  for (int i = 0; i < FileCount(); ++i) total += Weight(i);
  return total > 0 ? std::clamp(FramesDone() / total, 0.0, 1.0) : 0;
}

std::optional<double> RunMeter::FramesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const auto& [firstTime, firstMade] = samples_.front();
  // The span runs to now, not to the last sample, so the rate falls while no reports arrive.
  const double span = clock_() - firstTime;
  if (span < kRateMinimum) return std::nullopt;
  const double made = samples_.back().second - firstMade;
  // A window in which nothing was made gives no rate rather than an endless time left.
  if (made <= 0) return std::nullopt;
  return made / span;
}

std::optional<double> RunMeter::SecondsLeft() const {
  const std::optional<double> rate = FramesPerSecond();
  if (!rate) return std::nullopt;
  double total = 0;
  for (int i = 0; i < FileCount(); ++i) total += Weight(i);
  // With 1000 frames in all, 400 done and 20 per second, this gives 30 s.
  return std::max(0.0, total - FramesDone()) / *rate;
}

std::string RunMeter::TimeLeftText(double seconds) {
  const auto whole = static_cast<int64_t>(std::ceil(std::max(0.0, seconds)));
  if (whole < 60) {
    // Rounded up to 5 s, so the count does not flicker.
    const int64_t rounded = std::max<int64_t>(5, (whole + 4) / 5 * 5);
    return "about " + std::to_string(rounded) + " s left";
  }
  // Minutes round up: 61 s gives "about 2 min left", and 3725 s gives 63 min, shown as "about 1 h
  // 3 min left"; 3600 s drops the minutes: "about 1 h left".
  const int64_t minutes = (whole + 59) / 60;
  if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
  const int64_t hours = minutes / 60;
  const int64_t rest = minutes % 60;
  return "about " + std::to_string(hours) + " h" +
         (rest ? " " + std::to_string(rest) + " min" : "") + " left";
}

}  // namespace quarvix
