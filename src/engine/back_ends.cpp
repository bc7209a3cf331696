#include "engine/back_ends.h"

#include <array>

#include "engine/decode_thread.h"
#include "engine/job_controller.h"
#include "engine/time_code_thread.h"
#include "media/software_encoder.h"
#include "media/source_probe.h"
#include "media/writer_thread.h"
#include "pipeline/job_state.h"
#include "quicksync/quick_sync_decode_thread.h"
#include "quicksync/quick_sync_encode_thread.h"
#include "settings/app_settings.h"
#include "stamp/stamp_thread.h"

namespace quarvix {
namespace {

uint32_t QuickSyncDecode(StampJob& job) {
  return QuickSyncDecodeThread(job, DecodeThread);
}

uint32_t QuickSyncEncode(StampJob& job) {
  return QuickSyncEncodeThread(job);
}

// The back ends built in. QuickSync decoding and encoding are chosen apart; each falls back to
// software for a file it cannot start on, and says so.
enum BackEndIndex { kSoftware, kQuickSyncDecode, kQuickSyncEncode, kQuickSync };
const std::array<BackEnd, 4> kBackEnds = {{
    {"software", DecodeThread, SoftwareEncodeThread, WriterThread, false, false},
    {"Intel QuickSync decoding", QuickSyncDecode, SoftwareEncodeThread, WriterThread, false, true},
    {"Intel QuickSync encoding", DecodeThread, QuickSyncEncode, WriterThread, true, false},
    {"Intel QuickSync", QuickSyncDecode, QuickSyncEncode, WriterThread, true, true},
}};

}  // namespace

const BackEnd& ChooseBackEnd(const AppSettings& settings) {
  // The acceleration mode comes from the probes, so QuickSync is only asked for where a
  // session opened. NVIDIA is not built in: it runs on the software back end, with no error.
  if (settings.accelMode != kAccelQuickSync) return kBackEnds[kSoftware];
  const int index =
      (settings.hwDecode ? kQuickSyncDecode : 0) | (settings.hwEncode ? kQuickSyncEncode : 0);
  return kBackEnds[index];
}

JobThreads JobThreadsFor(const AppSettings& settings) {
  const BackEnd& backEnd = ChooseBackEnd(settings);
  JobThreads threads;
  threads.timeCodes = backEnd.feedsAccessUnits ? FeedingTimeCodeThread : TimeCodeThread;
  threads.probe = ProbeSource;
  threads.decode = backEnd.decode;
  threads.stamp = StampThread;
  threads.encode = backEnd.encode;
  threads.writer = backEnd.writer;
  threads.hardwareEncode = backEnd.hardwareEncode;
  threads.feedsAccessUnits = backEnd.feedsAccessUnits;
  return threads;
}

JobThreads DefaultJobThreads() {
  AppSettings settings{};
  ResetSettings(settings);
  return JobThreadsFor(settings);
}

}  // namespace quarvix
