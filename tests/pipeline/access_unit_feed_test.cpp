/*
 * Tests FeedAccessUnits and AccessUnitReader. FeedAccessUnits reads video samples through a
 * FileReader and queues them as access units in JobState. AccessUnitReader, placed in the decoder
 * callbacks, takes those units back out. The fixture writes a movie of numbered samples, checks it
 * into state.mp4 and opens it. The tests then run the feeder or reader on its own thread and drive
 * the time-code and decode stages with running, stop and finish calls. They watch the queue's
 * counts and AccessUnitWaiters, and the feeder's return code says why it ended.
 */
#include "pipeline/access_unit_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mp4/check_video_file.h"
#include "mp4/file_reader.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/job_state.h"
#include "support/box_builder.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Sample n is one NAL unit whose last byte is n, so a unit tells which sample it came from.
Bytes NumberedSample(uint32_t n) {
  // The first four bytes are a big-endian length of 3, followed by three unit bytes. n is cut to
  // one byte, so sample 256 would read as 0; the tests stay below 40 samples.
  return {0, 0, 0, 3, static_cast<uint8_t>(n == 0 ? 0x65 : 0x41), 0x88, static_cast<uint8_t>(n)};
}

class AccessUnitFeed : public ::testing::Test {
 protected:
  // The ASSERTs here leave only this helper on failure. The calling test goes on unless it checks
  // for a fatal failure itself.
  void Load(const std::vector<Bytes>& samples) {
    ASSERT_TRUE(test::WriteFile(path, test::MovieWithSamples(samples)));
    std::string message;
    // The file must pass CheckVideoFile before the reader opens it; the message explains any
    // refusal.
    ASSERT_EQ(CheckVideoFile(state.mp4, path, kJobLoad, 0, message), kCheckOk) << message;
    ASSERT_EQ(reader.Open(path), 0);
  }
  void Load(uint32_t frames) {
    std::vector<Bytes> samples;
    for (uint32_t n = 0; n < frames; ++n) samples.push_back(NumberedSample(n));
    Load(samples);
  }
  // Each log line the feeder writes is kept, so tests can require silence or a specific refusal.
  int Feed() {
    return FeedAccessUnits(state, reader,
                           Log([this](const LogEntry& entry) { log.push_back(entry.line); }));
  }
  StageControl& timeCodes() { return state.stage(kStageTimeCodes); }
  StageControl& decode() { return state.stage(kStageDecode); }

  test::TempDir dir;
  std::filesystem::path path = dir / "clip.mp4";
  JobState state;
  FileReader reader;
  std::vector<std::string> log;
};

TEST_F(AccessUnitFeed, FeederHoldsElevenUnitsForADecoderThatDoesNotReadUntilTheJobEnds) {
  const struct {
    const char* name;
    bool decoderRuns;
    void (*end)(JobState&);
    int want;
  } cases[] = {
      {"stop request", false, [](JobState& s) { s.stage(kStageTimeCodes).RequestStop(); },
       kFeedStopped},
      {"decoder ended", true, [](JobState& s) { s.stage(kStageDecode).Finish(false); },
       kFeedDecoderEnded},
      // A decoder that decodes the file another way takes no more units.
      {"decoder closed the queue", true, [](JobState& s) { s.accessUnits.Close(); }, kFeedClosed},
  };
  // Thirty samples are more than the queue holds, so in every case the feeder has to block with
  // units left to read.
  Load(30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The queue is emptied and the time-code stage recreated and set running, since the previous
    // case stopped or ended things.
    state.accessUnits.Clear();
    timeCodes().Recreate();
    timeCodes().SetRunning(true);
    decode().SetRunning(c.decoderRuns);
    int result = 0;
    std::thread feeder([&] { result = Feed(); });
    const bool filled = state.signal.WaitFor([&] { return state.accessUnits.Count() >= 11; }, 10s);
    // The feeder waits for room: a feeder that did not wait would have queued more by then.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (AccessUnitWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    // Exactly one waiter means the feeder is blocked waiting for room.
    EXPECT_EQ(AccessUnitWaiters(), 1);
    // Both counts are taken before the job ends, while the feeder is still blocked. Produced
    // equals Count because nothing has been read yet.
    const size_t held = state.accessUnits.Count();
    const uint32_t produced = state.accessUnits.Produced();
    c.end(state);
    feeder.join();
    EXPECT_TRUE(filled);
    EXPECT_EQ(held, kMaxQueuedAccessUnits);
    EXPECT_EQ(produced, kMaxQueuedAccessUnits);
    EXPECT_EQ(result, c.want);
  }
  // None of the three endings writes a log line.
  EXPECT_TRUE(log.empty());
}

TEST_F(AccessUnitFeed, DecoderReadsEveryUnitInOrderThenTheEnd) {
  std::vector<Bytes> samples;
  for (uint32_t n = 0; n < 30; ++n) samples.push_back(NumberedSample(n));
  samples[7].clear();  // a sample without bytes has no unit, and must not end the stream
  Load(samples);
  timeCodes().SetRunning(true);
  decode().SetRunning(true);
  int result = -100;
  std::thread feeder([&] {
    result = Feed();
    // Finish runs after Feed returns, and it marks the stage completed only when the feeder fed
    // everything.
    timeCodes().Finish(result == kFeedDone);
  });
  DecoderCallbacks callbacks;
  callbacks.readAccessUnit = AccessUnitReader(state);
  std::vector<uint8_t> buffer(kAccessUnitBytes);
  std::vector<int> order;
  // length starts at 1 to enter the loop, and 0 ends it. The cap of 40 ends the loop if the end
  // never comes.
  for (int32_t length = 1; length != 0 && order.size() < 40;) {
    callbacks.readAccessUnit(buffer.data(), length);
    // A unit's last byte is its sample number; for example, sample 5 ends with byte 5.
    if (length > 0) order.push_back(buffer[length - 1]);
  }
  feeder.join();
  std::vector<int> want;
  for (int n = 0; n < 30; ++n)
    if (n != 7) want.push_back(n);
  EXPECT_EQ(order, want);
  EXPECT_EQ(result, kFeedDone);
  // A read after the end gives length 0 again.
  int32_t length = 1;
  callbacks.readAccessUnit(buffer.data(), length);
  EXPECT_EQ(length, 0) << "the end stays the end";
}

TEST_F(AccessUnitFeed, WaitingReaderEndsOnADecodeStopRequest) {
  timeCodes().SetRunning(true);
  decode().SetRunning(true);
  std::vector<uint8_t> buffer(kAccessUnitBytes);
  int32_t length = 1;
  // The queue is empty, so this reader blocks inside the call.
  std::thread reader([&] { AccessUnitReader(state)(buffer.data(), length); });
  // The stop comes while the reader waits for a unit, not before it looked.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The test polls, for up to a minute, until the reader is counted as waiting.
  while (AccessUnitWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(AccessUnitWaiters(), 1);
  decode().RequestStop();
  reader.join();
  EXPECT_EQ(length, 0);
}

TEST_F(AccessUnitFeed, FeederEndsAtASampleItCannotConvert) {
  std::vector<Bytes> samples{NumberedSample(0), NumberedSample(1), NumberedSample(2),
                             NumberedSample(3)};
  // Byte 3 is the low byte of the length prefix, and 200 runs past the seven-byte sample.
  samples[2][3] = 200;  // the NAL length runs past the sample
  Load(samples);
  timeCodes().SetRunning(true);
  EXPECT_EQ(Feed(), kFeedRefused);
  // Samples 0 and 1 were queued before the feeder refused sample 2.
  EXPECT_EQ(state.accessUnits.Produced(), 2u);
  ASSERT_EQ(log.size(), 1u);
  // rfind at position 0 checks that the line starts with this text.
  EXPECT_EQ(log[0].rfind("mp4: video sample 2 of <", 0), 0u) << log[0];
}

}  // namespace
}  // namespace quarvix
