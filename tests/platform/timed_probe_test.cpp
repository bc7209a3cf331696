#include "platform/timed_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace quarvix {
namespace {

using namespace std::chrono_literals;

// A driver that hangs until the test lets it go.
struct HungDriver {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls = 0;
};

TEST(TimedProbeTest, AHangingProbeCountsAsAbsentAndItsLateAnswerIsKept) {
  auto driver = std::make_shared<HungDriver>();
  TimedProbe probe(
      [driver] {
        ++driver->calls;
        driver->released.wait();
        return 12;
      },
      2s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.Get(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  // Once overdue, callers no longer wait for it: well under the limit, even on a loaded machine.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.Get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);

  driver->release.set_value();
  int answer = 0;
  for (int i = 0; i < 500 && answer == 0; ++i) {
    answer = probe.Get();
    if (answer == 0) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(answer, 12);
  EXPECT_EQ(driver->calls, 1);
}

TEST(TimedProbeTest, AsksOnceEvenWhenTheAnswerIsNone) {
  std::atomic<int> calls = 0;
  TimedProbe probe(
      [&calls] {
        ++calls;
        return 0;
      },
      5s);
  probe.Start();
  probe.Start();
  EXPECT_EQ(probe.Get(), 0);
  EXPECT_EQ(probe.Get(), 0);
  EXPECT_EQ(calls, 1);
}

TEST(TimedProbeTest, AProbeOutlivedByItsOwnerDoesNotTouchIt) {
  auto driver = std::make_shared<HungDriver>();
  {
    TimedProbe probe(
        [driver] {
          driver->released.wait();
          return 4;
        },
        10ms);
    EXPECT_EQ(probe.Get(), 0);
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
