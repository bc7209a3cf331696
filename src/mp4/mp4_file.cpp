/*
 * Answers questions about the video track from its sample tables. Key frames come from
 * syncSamples, file offsets from the stsc runs, chunk offsets and sample sizes, and times from
 * decodeTimes with videoTimescale and averageFrameDuration. Each query goes through VideoTrack()
 * and returns a neutral value when there is no video track. A sync table with fewer than two
 * entries makes every sample count as a key frame. Times past the decode table go on at
 * averageFrameDuration per sample.
 */
#include "mp4/mp4_file.h"

#include <algorithm>
#include <limits>

namespace quarvix {

void Mp4File::Reset() {
  *this = Mp4File();
}

uint32_t Mp4File::FrameCount() const {
  const Mp4Track* video = VideoTrack();
  return video ? video->sampleCount : 0;
}

bool Mp4File::IsKeyFrame(uint32_t n) const {
  const Mp4Track* video = VideoTrack();
  if (!video || video->syncSamples.size() < 2) return true;
  for (uint32_t sync : video->syncSamples) {
    if (sync == n) return true;
    // The sync list is ascending, so the scan can stop at the first entry past n.
    if (sync > n) break;
  }
  return false;
}

uint32_t Mp4File::NextKeyFrameAtOrAfter(uint32_t n) const {
  const Mp4Track* video = VideoTrack();
  if (!video || video->syncSamples.size() < 2) return n;
  for (uint32_t sync : video->syncSamples) {
    if (sync >= n) return sync;
  }
  // Past the last key frame (the track bar let go at the end) is the last key frame.
  return video->syncSamples.back();
}

uint32_t Mp4File::KeyFrameForward(uint32_t n, uint32_t k) const {
  const Mp4Track* video = VideoTrack();
  if (!video) return 0;
  const std::vector<uint32_t>& sync = video->syncSamples;
  if (sync.size() < 2) {
    if (video->sampleCount == 0) return 0;
    // Without a key-frame table the step is k samples, kept within the track: n=98, k=5 and 100
    // samples give 99. The 64-bit sum keeps n + k from wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{n} + k, video->sampleCount - 1));
  }
  // With fewer than k key frames ahead the step ends on the last one, as a step back ends on
  // the first.
  for (size_t i = 0; i < sync.size(); ++i) {
    // The step starts at the first key frame at or after n: with sync {0,30,60}, n=30 and k=1, i=1
    // gives 60, and so would k=5, clamped to the last entry.
    if (sync[i] >= n) return sync[std::min<size_t>(i + k, sync.size() - 1)];
  }
  return sync.back();
}

uint32_t Mp4File::KeyFrameBackward(uint32_t n, uint32_t k) const {
  const Mp4Track* video = VideoTrack();
  if (!video) return 0;
  const std::vector<uint32_t>& sync = video->syncSamples;
  // Without a key-frame table the step is k samples back, never below 0.
  if (sync.size() < 2) return n > k ? n - k : 0;
  size_t i = sync.size() - 1;
  while (i > 0 && sync[i] > n) --i;
  // i ends on the last key frame at or before n, or on 0. With sync {0,30,60} and k=1, n=60 gives
  // 30, while n=45 gives 0.
  return i > k ? sync[i - k] : sync[0];
}

int Mp4File::VideoRotation() const {
  const Mp4Track* video = VideoTrack();
  if (!video || video->identity) return 0;
  const int a = video->matrix[0];
  const int b = video->matrix[1];
  // Judged by the rotation part alone: a matrix that only moves the picture does not turn it.
  if (a == -1) return 180;
  if (b == 1) return 90;
  if (b == -1) return 270;
  return 0;
}

uint64_t Mp4File::LocateSample(uint32_t n) const {
  const Mp4Track* video = VideoTrack();
  if (!video || n >= video->sampleCount) return 0;
  const uint64_t chunks = video->chunkOffsets.size();
  const size_t runs = video->stscFirstChunk.size();
  uint64_t chunk = 0;
  uint64_t first = 0;  // first sample of that chunk
  bool found = false;
  // With a single run the chunk comes from one division. For example, 4 samples per chunk and n=10
  // give chunk 2, whose first sample is 8. A chunk beyond the offset table leaves found false.
  if (runs == 1) {
    const uint64_t perChunk = video->stscSamplesPerChunk[0];
    if (perChunk != 0 && n / perChunk < chunks) {
      chunk = n / perChunk;
      first = chunk * perChunk;
      found = true;
    }
  } else {
    uint64_t runFirstSample = 0;
    for (size_t i = 0; i < runs && !found; ++i) {
      const uint64_t begin = video->stscFirstChunk[i];
      const uint64_t end =
          std::min<uint64_t>(i + 1 < runs ? video->stscFirstChunk[i + 1] : chunks, chunks);
      const uint64_t perChunk = video->stscSamplesPerChunk[i];
      if (end <= begin || perChunk == 0) continue;
      const uint64_t runSamples = (end - begin) * perChunk;
      if (n < runFirstSample + runSamples) {
        chunk = begin + (n - runFirstSample) / perChunk;
        // Example: runs starting at chunk 0 (3 per chunk) and chunk 2 (5 per chunk) with 4 chunks.
        // The first run holds samples 0–5, so n=8 gives chunk 2 + 2/5 = 2, whose first sample is
        // 6.
        first = runFirstSample + (chunk - begin) * perChunk;
        found = true;
      }
      runFirstSample += runSamples;
    }
  }
  if (!found) return 0;
  uint64_t offset = video->chunkOffsets[chunk];
  if (video->constantSampleSize != 0) {
    offset += (n - first) * video->constantSampleSize;
  } else {
    // With varying sizes, the sizes of the samples before n in the same chunk are added to the
    // chunk's offset.
    for (uint64_t s = first; s < n; ++s) offset += video->sampleSizes[s];
  }
  return offset;
}

uint32_t Mp4File::SampleAtTime(int64_t time) const {
  if (videoTimescale == 0 || averageFrameDuration == 0 || decodeTimes.empty() || time <= 0)
    return 0;
  // Half a tick of slack: a time rounded on its way through 100 ns units still finds its sample.
  const __int128 scaled = (static_cast<__int128>(time) * videoTimescale * 2 + 10000000) / 20000000;
  const int64_t ticks =
      static_cast<int64_t>(std::min<__int128>(scaled, std::numeric_limits<int64_t>::max()));
  const int64_t last = decodeTimes.back();
  if (ticks >= last) {
    // Past the last decode time, whole average frames are counted on. For example, last 9009 at
    // index 9, average 1001 and ticks 12012 give 3 more, so index 12. The result is clamped to
    // uint32.
    const uint64_t beyond = static_cast<uint64_t>(ticks - last) / averageFrameDuration;
    const uint64_t index = decodeTimes.size() - 1 + beyond;
    return static_cast<uint32_t>(std::min<uint64_t>(index, std::numeric_limits<uint32_t>::max()));
  }
  return static_cast<uint32_t>(decodeTimes.LastAtOrBefore(ticks));
}

bool Mp4File::DecodeTimeOf(uint32_t index, int64_t& decodeTime) const {
  if (videoTimescale == 0 || averageFrameDuration == 0 || decodeTimes.empty()) return false;
  if (index < decodeTimes.size()) {
    decodeTime = decodeTimes[index];
  } else {
    // A decoder may deliver more frames than the table lists: go on at the average pace.
    const uint64_t extra = uint64_t{index - (decodeTimes.size() - 1)} * averageFrameDuration;
    const uint64_t last = static_cast<uint64_t>(decodeTimes.back());
    constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
    decodeTime = static_cast<int64_t>(extra > kMax - last ? kMax : last + extra);
  }
  return true;
}

bool Mp4File::GetFrameTimeCode(uint32_t index, const TimeOffset& adjustment, TimeCode& out,
                               uint32_t& timescale, uint32_t& averageDuration) const {
  int64_t decodeTime;
  if (!DecodeTimeOf(index, decodeTime)) return false;
  constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
  constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
  // Whole seconds of the decode time are capped at INT32_MAX before the adjustment is added, then
  // clamped into int32 for the offset.
  const int64_t seconds = std::min(decodeTime / videoTimescale, kInt32Max) + adjustment.seconds;
  TimeOffset offset = adjustment;
  offset.seconds = static_cast<int32_t>(std::clamp(seconds, kInt32Min, kInt32Max));
  TimeCode time = startTime;
  AddTimeOffset(time, offset);
  // frameNumber counts average frame durations from decode time 0, not frames within the current
  // second.
  time.frameNumber =
      static_cast<int32_t>(std::min<int64_t>(decodeTime / averageFrameDuration, kInt32Max));
  out = time;
  timescale = videoTimescale;
  averageDuration = averageFrameDuration;
  return true;
}

uint64_t Mp4File::VideoBitsPerSecond() const {
  const Mp4Track* video = VideoTrack();
  if (!video || videoDuration == 0 || videoTimescale == 0) return 0;
  unsigned __int128 bytes = 0;
  if (video->constantSampleSize != 0) {
    bytes = static_cast<unsigned __int128>(video->constantSampleSize) * video->sampleCount;
  } else {
    for (uint32_t size : video->sampleSizes) bytes += size;
  }
  // Example: 1,000,000 bytes, timescale 1000 and duration 2000 give 4,000,000 bits per second. The
  // 128-bit product avoids overflow, and the result saturates at the uint64 maximum.
  const unsigned __int128 bits = bytes * 8 * videoTimescale / videoDuration;
  return static_cast<uint64_t>(
      std::min<unsigned __int128>(bits, std::numeric_limits<uint64_t>::max()));
}

}  // namespace quarvix
