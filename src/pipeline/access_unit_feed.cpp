/*
 * Moves access units from the time-code stage to a decode stage. FeedAccessUnits converts samples
 * in decode order and pushes them while fewer than kMaxQueuedAccessUnits wait. The function
 * AccessUnitReader returns pops them. Each side sleeps on the job's JobSignal, with kWaitSafetyNet
 * bounding each sleep. FileAccessUnitReader bypasses the queue and extracts samples itself from
 * the first.
 */
#include "pipeline/access_unit_feed.h"

#include <atomic>
#include <cstring>

#include "mp4/file_reader.h"
#include "pipeline/job_state.h"

namespace quarvix {
namespace {

// Shared by every job in the process and raised only around real sleeps, so a caller whose
// condition already holds is never counted.
std::atomic<int> waiters{0};

template <class Ready>
void WaitUntil(JobSignal& signal, Ready ready) {
  if (ready()) return;
  ++waiters;
  // WaitFor gives false when the safety net expires with ready still false; the loop then
  // re-checks, so only a true ready ends the wait.
  while (!signal.WaitFor(ready, kWaitSafetyNet)) {
  }
  --waiters;
}

void ReadAccessUnit(JobState& state, uint8_t* buffer, int32_t& length) {
  length = 0;
  const StageControl& timeCodes = state.stage(kStageTimeCodes);
  const StageControl& decode = state.stage(kStageDecode);
  AccessUnitQueue& queue = state.accessUnits;
  for (;;) {
    // Read before the queue: a feeder seen ended has pushed its last unit already.
    const bool feeding = timeCodes.IsRunning();
    if (queue.Pop(buffer, length)) return;
    // Either the feeder had ended and its last unit is already gone (length stays 0), or the
    // decode stage is stopping.
    if (!feeding || decode.StopRequested()) return;
    ++waiters;
    state.signal.WaitFor(
        [&] { return queue.Count() > 0 || !timeCodes.IsRunning() || decode.StopRequested(); },
        kWaitSafetyNet);
    --waiters;
  }
}

}  // namespace

int FeedAccessUnits(JobState& state, FileReader& reader, const Log& log) {
  const StageControl& timeCodes = state.stage(kStageTimeCodes);
  const StageControl& decode = state.stage(kStageDecode);
  AccessUnitQueue& queue = state.accessUnits;
  // The decoder starts after the first units are queued: only a decode stage seen running can
  // have ended.
  bool decodeRan = false;
  // Latches decodeRan on the first sight of a running decode stage, so a stage that has not
  // started yet never counts as ended.
  const auto decodeEnded = [&] {
    const bool running = decode.IsRunning();
    decodeRan = decodeRan || running;
    return decodeRan && !running;
  };
  const auto ready = [&] {
    return timeCodes.StopRequested() || queue.IsClosed() || queue.Count() < kMaxQueuedAccessUnits ||
           decodeEnded();
  };

  AccessUnit unit;
  const uint32_t frames = state.mp4.FrameCount();
  for (uint32_t n = 0; n < frames; ++n) {
    WaitUntil(state.signal, ready);
    if (timeCodes.StopRequested()) return kFeedStopped;
    if (queue.IsClosed()) return kFeedClosed;
    // Ready held, stop and close were ruled out, and the queue is still full: only decodeEnded()
    // can have made ready true.
    if (queue.Count() >= kMaxQueuedAccessUnits) return kFeedDecoderEnded;
    if (ExtractAccessUnit(state.mp4, reader, n, unit, log) != kUnitOk) return kFeedRefused;
    queue.Push(unit);
  }
  return kFeedDone;
}

std::function<void(uint8_t* buffer, int32_t& length)> FileAccessUnitReader(
    JobState& state, std::shared_ptr<const InputFile> input, const Log& log) {
  struct Reading {
    FileReader reader;
    AccessUnit unit;
    uint32_t next = 0;
    bool failed = false;
  };
  auto reading = std::make_shared<Reading>();
  reading->reader.Attach(std::move(input));
  // State is captured by reference and must outlive the function; reading is shared, so every copy
  // of the function advances one position.
  return [&state, reading, log](uint8_t* buffer, int32_t& length) {
    length = 0;
    if (reading->failed || state.stage(kStageDecode).StopRequested() ||
        reading->next >= state.mp4.FrameCount())
      return;
    if (ExtractAccessUnit(state.mp4, reading->reader, reading->next, reading->unit, log) !=
        kUnitOk) {
      // Latched: every later call gives length 0, so the units end before the bad sample.
      reading->failed = true;
      return;
    }
    ++reading->next;
    std::memcpy(buffer, reading->unit.data.get(), static_cast<size_t>(reading->unit.length));
    length = reading->unit.length;
  };
}

int AccessUnitWaiters() {
  return waiters.load();
}

std::function<void(uint8_t* buffer, int32_t& length)> AccessUnitReader(JobState& state) {
  return [&state](uint8_t* buffer, int32_t& length) { ReadAccessUnit(state, buffer, length); };
}

}  // namespace quarvix
