// How far a batch has come: the file being stamped, the share of all frames done, the frames per
// second over the last seconds and the time left for the frames still to do. Fed by the batch's
// reports; the clock is given, so that tests can move it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarvix {

class RunMeter {
 public:
  // Seconds on a steady clock.
  using Clock = std::function<double()>;

  explicit RunMeter(Clock clock);

  // A run of these files begins; each file's frame count, 0 where it is not known (such a file
  // counts as many frames as an average known one).
  void Start(std::vector<int64_t> framesPerFile);
  // File `index` is the one being stamped from now on.
  void FileStarted(int index);
  // Percent done of the current file, 0..100.
  void FileProgress(double percent);
  // File `index` has ended, however it ended: none of its frames is still to do.
  void FileEnded(int index);

  bool Running() const { return !frames_.empty(); }
  int CurrentFile() const { return current_; }
  int FileCount() const { return static_cast<int>(frames_.size()); }
  // 0..1 of the whole run.
  double Overall() const;
  // Over the last few seconds; nothing until there is enough to tell.
  std::optional<double> FramesPerSecond() const;
  std::optional<double> SecondsLeft() const;

  // "about 3 min left", "about 40 s left", "about 1 h 20 min left".
  static std::string TimeLeftText(double seconds);

 private:
  double Weight(int index) const;
  double FramesDone() const;
  void Sample();

  Clock clock_;
  std::vector<int64_t> frames_;
  std::vector<bool> ended_;
  double averageFrames_ = 1;
  int current_ = -1;
  double currentPercent_ = 0;
  // Frames stamped, as the progress of each file told them. A file that ends early counts as
  // done for what is left, but only frames really made tell the rate.
  double made_ = 0;
  // (time, frames made) over the recent past.
  std::deque<std::pair<double, double>> samples_;
};

}  // namespace quarvix
