#include "mp4/presentation_times.h"

#include <algorithm>

#include "mp4/mp4_file.h"

namespace quarvix {

std::vector<int64_t> PresentationOrderTimes(const Mp4File& file) {
  const Mp4Track* track = file.VideoTrack();
  if (!track || track->sttsCounts.empty()) return {};
  std::vector<int64_t> times;
  times.reserve(track->sampleCount);
  int64_t decodeTime = 0;
  for (size_t run = 0; run < track->sttsCounts.size() && times.size() < track->sampleCount; ++run)
    for (uint32_t i = 0; i < track->sttsCounts[run] && times.size() < track->sampleCount; ++i) {
      times.push_back(decodeTime);
      decodeTime += track->sttsDeltas[run];
    }
  size_t sample = 0;
  for (size_t run = 0; run < track->cttsCounts.size() && sample < times.size(); ++run)
    for (uint32_t i = 0; i < track->cttsCounts[run] && sample < times.size(); ++i)
      times[sample++] += track->cttsOffsets[run];
  std::sort(times.begin(), times.end());
  return times;
}

std::vector<int64_t> DisplayTimesFromFirst(const Mp4File& file) {
  std::vector<int64_t> times = PresentationOrderTimes(file);
  const uint32_t timescale = file.VideoTrack() ? file.VideoTrack()->mediaTimescale : 0;
  if (times.empty() || timescale == 0) return {};
  const int64_t first = times.front();
  for (int64_t& time : times) time = (time - first) * 10000000 / timescale;
  return times;
}

}  // namespace quarvix
