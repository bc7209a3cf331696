// Writes real, playable MP4/MOV clips with the FFmpeg libraries (libx264 + aac), so tests make
// their media at test time. Every frame carries its index as a row of black/white blocks
// (see FrameIndexFromLuma) so that tests can tell which source frame ended up where.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quarvix::test {

struct ClipOptions {
  int width = 320;
  int height = 240;
  int fpsNum = 25;
  int fpsDen = 1;
  int frames = 25;
  int gop = 12;     // key-frame interval
  int bFrames = 0;  // max consecutive B-frames
  // A variable frame rate: frames from this index on last two frame periods (-1: constant).
  int halfRateFrom = -1;
  // Interlaced coding (top field first), both fields of a frame in one sample.
  bool interlaced = false;
  bool audio = false;
  int audioChannels = 2;
  int audioSampleRate = 48000;
  int rotation = 0;  // display rotation, degrees clockwise: 0, 90, 180, 270
  // Movie header creation time as Unix seconds; nullopt writes 0.
  std::optional<int64_t> creationTime = 1608933038;  // 2020-12-25T21:50:38Z
  bool mov = false;                                  // QuickTime container instead of MP4
  bool faststart = false;                            // the movie box before the media data
  bool fullRange = false;                            // yuvj420p (full-range) pictures
  std::string pixelFormat = "yuv420p";               // also yuv422p, yuv420p10le, ...
  int bitrateKbps = 0;                               // 0: constant quality (fast)
  // From this frame on (a key frame then) a second encoder takes over at the same size with
  // another sequence header (eight reference frames, so a larger picture buffer), its parameter
  // sets in the stream, as where a camera changes its coding mid-recording (-1: one encoder).
  int newSequenceFrom = -1;
};

// Writes the clip; false with a reason in `error` on failure.
bool GenerateClip(const std::filesystem::path& path, const ClipOptions& clipOptions,
                  std::string* error = nullptr);

// A clip generated once per test run (ctest clears them first) and then shared by every test
// process that asks for the same recipe, under the name asked for, so that clips are not made
// again for each test. Read only: every test sees the same file. Empty when it cannot be made.
std::filesystem::path SharedClip(const std::string& name, const ClipOptions& clipOptions);

// The frame index written into a generated frame's luma plane (W x H, tightly packed), or -1
// when the pattern cannot be read. Survives encoding and scaling to 480x270 or more.
int FrameIndexFromLuma(const uint8_t* luma, int width, int height);

}  // namespace quarvix::test
