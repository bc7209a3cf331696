#include "quicksync/probe_quick_sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quicksync/mfx_dispatcher.h"
#include "support/stand_in.h"

namespace quarvix {
namespace {

using test::StandIn;

TEST(ProbeQuickSync, TrueOnlyWhenAHardwareSessionOfApi14Opens) {
  struct Case {
    const char* what;
    const char* library;
    bool available;
    // Zero where a missing library or missing symbols stop the probe before any session is tried.
    int initCalls;
    const char* detail;  // part of what the user is told
  };
  const Case cases[] = {
      {"dispatcher missing", "no-such-dir/libmfx.so.1", false, 0,
       "no Media SDK dispatcher (no-such-dir/libmfx.so.1) was found"},
      {"dispatcher without MFXClose", STAND_IN_MFX_WITHOUT_CLOSE, false, 0,
       "lacks the session functions"},
      {"software implementation only", STAND_IN_MFX_SOFTWARE, false, 1,
       "opens no hardware session of API 1.4 or newer"},
      {"runtime older than API 1.4", STAND_IN_MFX_OLD_RUNTIME, false, 1,
       "opens no hardware session of API 1.4 or newer"},
      {"hardware session opens", STAND_IN_MFX_HARDWARE, true, 1, "hardware session, API 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StandIn standIn(c.library);
    // Subtracting this earlier count leaves only the MFXInit calls the probe itself made.
    const int initsBefore = standIn.Counter("MFXInit");
    const DeviceFinding found = ProbeQuickSyncDevice(c.library);
    // Any nonzero capability bit counts as available.
    EXPECT_EQ(found.caps != 0, c.available);
    EXPECT_NE(found.detail.find(c.detail), std::string::npos) << found.detail;
    EXPECT_EQ(standIn.Counter("MFXInit") - initsBefore, c.initCalls);
    // The session is closed before the probe returns; -1 only where no stand-in was there to ask.
    EXPECT_EQ(standIn.Counter("sessionsAlive"), std::filesystem::exists(c.library) ? 0 : -1);
  }
}

TEST(ProbeQuickSync, WithoutIntelGraphicsAnswersFalseQuietly) {
  // The test is meaningful only where no DRM device exists, so no hardware session can open.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "a graphics device is present";
  // Both streams are captured, so any output from the dispatcher or the probe fails the test.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ProbeQuickSyncFrom(kMfxDispatcherName));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quarvix
