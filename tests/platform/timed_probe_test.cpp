#include "platform/timed_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace quarvix {
namespace {

using namespace std::chrono_literals;

// A driver that hangs until the test lets it go.
struct HungDriver {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls = 0;
};

DeviceFinding Found(int caps, const char* detail = "device") {
  return {.caps = caps, .detail = detail};
}

TEST(TimedProbeTest, AHangingProbeCountsAsNotFoundSaysSoAndItsLateAnswerIsKept) {
  auto driver = std::make_shared<HungDriver>();
  TimedProbe probe(
      [driver] {
        ++driver->calls;
        driver->released.wait();
        return Found(12, "late GPU");
      },
      2s);
  const auto start = std::chrono::steady_clock::now();
  const DeviceFinding overdue = probe.Get();
  EXPECT_EQ(overdue.caps, 0);
  EXPECT_EQ(overdue.detail,
            "the probe did not answer within 2 s (a hung driver?), so it counts as not found");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  // Once overdue, callers no longer wait for it: well under the limit, even on a loaded machine.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.Get().caps, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);

  driver->release.set_value();
  DeviceFinding answer;
  for (int i = 0; i < 500 && answer.caps == 0; ++i) {
    answer = probe.Get();
    if (answer.caps == 0) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(answer.caps, 12);
  EXPECT_EQ(answer.detail, "late GPU");
  EXPECT_EQ(driver->calls, 1);
}

// "Not found" is kept like any answer: a busy driver cannot make a run change its back end.
TEST(TimedProbeTest, AsksOnceEvenWhenTheAnswerIsNone) {
  std::atomic<int> calls = 0;
  TimedProbe probe(
      [&calls] {
        ++calls;
        return calls == 1 ? Found(0, "no driver library") : Found(12);
      },
      5s);
  probe.Start();
  probe.Start();
  EXPECT_EQ(probe.Get().detail, "no driver library");
  EXPECT_EQ(probe.Get().caps, 0);
  EXPECT_EQ(calls, 1);
}

TEST(TimedProbeTest, ConcurrentCallersShareOneProbe) {
  std::atomic<int> calls = 0;
  TimedProbe probe(
      [&calls] {
        ++calls;
        std::this_thread::sleep_for(50ms);
        return Found(12);
      },
      5s);
  // All callers arrive together, and the probe lasts long enough for them to meet inside.
  std::latch start(4);
  std::vector<int> answers(4);
  std::vector<std::thread> callers;
  for (int& answer : answers) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      answer = probe.Get().caps;
    });
  }
  for (std::thread& t : callers) t.join();
  for (int answer : answers) EXPECT_EQ(answer, 12);
  EXPECT_EQ(calls, 1);
}

TEST(TimedProbeTest, AProbeOutlivedByItsOwnerDoesNotTouchIt) {
  auto driver = std::make_shared<HungDriver>();
  {
    TimedProbe probe(
        [driver] {
          driver->released.wait();
          return Found(4);
        },
        10ms);
    EXPECT_EQ(probe.Get().caps, 0);
  }
  // The probe's thread ends after its owner; it writes only into what it shares. Its copy of
  // the probe goes when it is done, so the test waits for that rather than for a time.
  EXPECT_EQ(driver.use_count(), 2);
  driver->release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (driver.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(driver.use_count(), 1) << "the probe's thread never ended";
}

}  // namespace
}  // namespace quarvix
