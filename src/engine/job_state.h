// The process-wide objects that the threads of a stamping job and the preview share. Created
// once at program start (the frame pool's buffers with it) and reset by every job.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/encoded_queue.h"
#include "engine/frame_pool.h"
#include "engine/stage_control.h"
#include "mp4/mp4_file.h"

namespace quarvix {

struct JobState {
  FramePool pool;
  EncodedQueue encoded;
  std::array<StageControl, kStageCount> stages;
  // Held around every log-line callback so that one report goes through at a time.
  std::recursive_mutex callbackLock;
  Mp4File mp4;
  // Progress high-water mark in tenths of a percent; reset before each encode thread starts.
  std::atomic<uint32_t> progressMark{0};

  StageControl& stage(Stage s) { return stages[s]; }
};

}  // namespace quarvix
