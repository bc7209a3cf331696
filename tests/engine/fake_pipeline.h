// Stand-ins for the job's worker threads that move frames through the real frame pool without
// any media, so the controller's waits and supervision can be driven step by step.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/job_controller.h"
#include "pipeline/job_state.h"
#include "platform/temporary_output.h"

namespace quarvix::test {

struct FakePipeline {
  int frames = 10;
  // Exit codes; a failing stage ends after `failAfter` frames.
  uint32_t timeCodesExit = 0;
  uint32_t decodeExit = 0;
  int decodeFailAfter = -1;
  uint32_t encodeExit = 0;
  // The encoder ends at once without taking frames (while the others still run).
  bool encodeEndsEarly = false;
  // The stamp thread waits this long before frame 0, so a stop can arrive first.
  int stampDelayMs = 0;

  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  JobThreads Threads() const {
    JobThreads t;
    const FakePipeline p = *this;
    t.timeCodes = [p](StampJob& job) -> uint32_t {
      JobState& s = *job.state;
      s.stage(kStageTimeCodes).SetRunning(true);
      if (p.timeCodesExit == 0) {
        std::lock_guard lock(s.pool.Lock());
        s.pool.totalFrames = p.frames;
      } else {
        ReportFailure(job, StatusCode::kUnusableInput, "mp4",
                      "<fake> is not MPEG4 format video file\n");
      }
      s.stage(kStageTimeCodes).SetRunning(false);
      return p.timeCodesExit;
    };
    t.probe = [](StampJob& job) {
      job.decodedWidth = 64;
      job.decodedHeight = 48;
      job.state->pool.SetFrameSize(64, 48);
      return 0;
    };
    t.decode = [p](StampJob& job) -> uint32_t {
      JobState& s = *job.state;
      StageControl& stage = s.stage(kStageDecode);
      stage.SetRunning(true);
      for (int n = 0; n < p.frames; ++n) {
        if (n == p.decodeFailAfter) {
          stage.SetRunning(false);
          return p.decodeExit;
        }
        uint8_t* buffer = nullptr;
        while (!(buffer = s.pool.AcquireSlot(n))) {
          if (stage.StopRequested()) break;
          Sleep(5);
        }
        if (!buffer) break;
        buffer[0] = static_cast<uint8_t>(n);
        s.pool.MarkDecoded(n);
      }
      const bool stopped = stage.StopRequested();
      stage.Finish(!stopped);
      return stopped ? kEFail : 0;
    };
    t.stamp = [p](StampJob& job) -> uint32_t {
      JobState& s = *job.state;
      StageControl& stage = s.stage(kStageStamp);
      stage.SetRunning(true);
      Sleep(p.stampDelayMs);
      // Returns when frame n is decoded (true), the decoder is done without it, or on a stop.
      auto waitDecoded = [&](int n) {
        while (!s.pool.IsDecoded(n)) {
          if (stage.StopRequested() || !s.stage(kStageDecode).IsRunning()) break;
          Sleep(5);
        }
        return s.pool.IsDecoded(n) && !stage.StopRequested();
      };
      int n = 0;
      while (n < p.frames && waitDecoded(n)) s.pool.MarkStamped(n++);
      // Short of the frames, only a decoder that completed ends the video.
      const bool stopped =
          stage.StopRequested() || (n < p.frames && !s.stage(kStageDecode).Completed());
      stage.Finish(!stopped);
      return stopped ? kEFail : 0;
    };
    t.encode = [p](StampJob& job) -> uint32_t {
      JobState& s = *job.state;
      StageControl& stage = s.stage(kStageEncode);
      stage.SetRunning(true);
      // The output file, as a real encoder creates it.
      if (job.output && job.output->Create() != 0) {
        stage.SetRunning(false);
        return kEFail;
      }
      if (p.encodeEndsEarly) {
        stage.SetRunning(false);
        return 0;
      }
      for (int n = 0; n < p.frames; ++n) {
        while (!s.pool.IsStamped(n)) {
          if (stage.StopRequested()) {
            stage.SetRunning(false);
            return 13;
          }
          if (!s.stage(kStageStamp).IsRunning() && !s.pool.IsStamped(n)) {
            const uint32_t code = s.stage(kStageStamp).Completed() ? p.encodeExit : 13u;
            stage.Finish(code == 0);
            return code;
          }
          Sleep(5);
        }
        s.pool.MarkFree(n);
      }
      stage.Finish(p.encodeExit == 0);
      return p.encodeExit;
    };
    // The writer: done once the encoder's stage has ended, whole when it completed.
    t.writer = [](StampJob& job) -> uint32_t {
      const StageControl& encode = job.state->stage(kStageEncode);
      while (encode.IsRunning()) Sleep(5);
      return encode.Completed() ? 0 : 12;
    };
    return t;
  }
};

}  // namespace quarvix::test
