// What the decode thread hands to a decoder: where the frames go, and how.
#pragma once

#include <cstdint>
#include <functional>

namespace quarvix {

struct StampJob;

struct DecoderCallbacks {
  int32_t firstFrame = 0;  // 0 in a job
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  // The next access unit: fills the buffer (6 MiB) and gives its length, 0 = end.
  std::function<void(uint8_t* buffer, int32_t& length)> readAccessUnit;
  // A pool buffer for frame n, or nullptr when none came (stop requested).
  std::function<uint8_t*(int32_t n)> acquireSlot;
  std::function<void(uint32_t width, uint32_t height)> setFrameSize;
  // The presentation time of frame n in 100 ns units, counted from the first frame delivered;
  // called before frameDone(n) when the stream has times. Optional.
  std::function<void(int32_t n, int64_t time)> frameTime;
  std::function<void(int32_t n)> frameDone;
};

// The callbacks by which a job's decoder, software or hardware, fills the job's frame pool: a
// slot once fewer pictures wait for the encoder than the speed-up step and the lead the picture
// size allows (waiting for one until the decode stage is asked to stop), each frame's size,
// time and completion. The decoder sets the rest.
DecoderCallbacks PoolFillingCallbacks(StampJob& job);

// The same for a decoder that takes the job's access units (the time-code stage feeds them):
// each unit comes through readAccessUnit, and the n-th picture shown takes the n-th display time
// of the track's tables, as the software decoder's frames do.
DecoderCallbacks AccessUnitCallbacks(StampJob& job);

}  // namespace quarvix
