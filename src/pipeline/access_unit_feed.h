// The hand-over of access units from the time-code stage (the feeder) to a hardware decoder's
// decode stage (the reader) through the job's AccessUnitQueue. Both sides wait on the job's
// JobSignal, which hears of every push, pop and stage change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "mp4/extract_access_unit.h"

namespace quarvix {

class FileReader;
class InputFile;
struct JobState;

enum FeedResult : int {
  kFeedDone = 0,
  kFeedStopped = -1,      // the time-code stage was asked to stop
  kFeedDecoderEnded = 1,  // the decode stage ended while the queue was full
  kFeedRefused = -2,      // a sample could not be converted (logged); the units end before it
  kFeedClosed = 2,        // the decoder closed the queue: it takes no more units
};

// The feeder waits while this many units are queued, which bounds the queue's memory.
inline constexpr size_t kMaxQueuedAccessUnits = 11;

// Converts every video sample of state.mp4 in decode order into state.accessUnits, on the
// time-code stage's thread while that stage runs. `reader` is open on the parsed file. Stops at
// the first sample that cannot be converted: a decoder fed around a gap would give frames that
// no longer match their time codes.
int FeedAccessUnits(JobState& state, FileReader& reader, const Log& log);

// The decoder's readAccessUnit: copies the oldest unit into the buffer (room for
// kAccessUnitBytes) and gives its length. Waits while the queue is empty and the time-code stage
// runs; length 0 once that stage has ended and the queue is drained, or when the decode stage is
// asked to stop.
std::function<void(uint8_t* buffer, int32_t& length)> AccessUnitReader(JobState& state);

// Units read straight from `input` through a reader of their own, every video sample of the
// parsed state.mp4 from the first, while the decode stage is not asked to stop: what a software
// decoder that takes over from a hardware one reads, once the queue's units went to the decoder
// that gave up. A sample that cannot be converted ends the units (its line goes to `log`).
std::function<void(uint8_t* buffer, int32_t& length)> FileAccessUnitReader(
    JobState& state, std::shared_ptr<const InputFile> input, const Log& log);

// How many feeders wait for room in a queue, and readers for a unit, now: what a test waits for
// to act while one waits, instead of guessing how long it takes to get there.
int AccessUnitWaiters();

}  // namespace quarvix
