/*
 * Builds each video sample's presentation time (decode time plus composition offset) by expanding
 * the track's run-length time-to-sample and composition-offset tables in decoding order.
 * PresentationOrderTimes sorts these times in media ticks. DisplayTimesFromFirst sorts them too
 * and measures each from the earliest, while SampleTimesFromFirst keeps decoding order and
 * measures from the smallest. Both of those rescale to 100 ns through FromFirst, which works in
 * place on the vector.
 */
#include "mp4/presentation_times.h"

#include <algorithm>

#include "mp4/mp4_file.h"

namespace quarvix {

namespace {

// Decode time plus composition offset, by sample in decoding order.
std::vector<int64_t> CompositionTimes(const Mp4File& file) {
  const Mp4Track* track = file.VideoTrack();
  if (!track || track->sttsCounts.empty()) return {};
  std::vector<int64_t> times;
  times.reserve(track->sampleCount);
  int64_t decodeTime = 0;
  // Both loops stop at sampleCount, so a table listing more samples than the track has adds no
  // extra times, and a shorter one yields fewer times than samples.
  for (size_t run = 0; run < track->sttsCounts.size() && times.size() < track->sampleCount; ++run)
    for (uint32_t i = 0; i < track->sttsCounts[run] && times.size() < track->sampleCount; ++i) {
      times.push_back(decodeTime);
      decodeTime += track->sttsDeltas[run];
    }
  size_t sample = 0;
  // Offsets apply run by run in the same decoding order; without a composition-offset table the
  // decode times come back unchanged.
  for (size_t run = 0; run < track->cttsCounts.size() && sample < times.size(); ++run)
    for (uint32_t i = 0; i < track->cttsCounts[run] && sample < times.size(); ++i)
      times[sample++] += track->cttsOffsets[run];
  return times;
}

// 100 ns units from `first`, rounded to the nearest as FFmpeg's rescaling rounds.
void FromFirst(std::vector<int64_t>& times, int64_t first, uint32_t timescale) {
  for (int64_t& time : times) {
    // The product is taken in 128 bits because a tick difference above about 9.2e11 times 10^7
    // would overflow 64 bits.
    const __int128 ticks = static_cast<__int128>(time - first) * 10000000;
    const __int128 half = timescale / 2;
    // Halves round away from zero, mirrored for negatives: 1001 ticks at timescale 30000 gives
    // (10010000000 + 15000) / 30000 = 333667.
    time = static_cast<int64_t>(ticks >= 0 ? (ticks + half) / timescale
                                           : -((-ticks + half) / timescale));
  }
}

uint32_t VideoTimescale(const Mp4File& file) {
  return file.VideoTrack() ? file.VideoTrack()->mediaTimescale : 0;
}

}  // namespace

std::vector<int64_t> PresentationOrderTimes(const Mp4File& file) {
  std::vector<int64_t> times = CompositionTimes(file);
  std::sort(times.begin(), times.end());
  return times;
}

std::vector<int64_t> DisplayTimesFromFirst(const Mp4File& file) {
  std::vector<int64_t> times = PresentationOrderTimes(file);
  const uint32_t timescale = VideoTimescale(file);
  // A zero timescale returns empty rather than dividing by it in FromFirst.
  if (times.empty() || timescale == 0) return {};
  FromFirst(times, times.front(), timescale);
  return times;
}

std::vector<int64_t> SampleTimesFromFirst(const Mp4File& file) {
  std::vector<int64_t> times = CompositionTimes(file);
  const uint32_t timescale = VideoTimescale(file);
  if (times.empty() || timescale == 0) return {};
  // In decoding order the first sample need not be the earliest shown, so the smallest time is the
  // origin.
  FromFirst(times, *std::min_element(times.begin(), times.end()), timescale);
  return times;
}

}  // namespace quarvix
