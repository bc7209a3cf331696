#include "engine/back_ends.h"

#include <array>

#include "engine/job_controller.h"
#include "engine/stages/decode.h"
#include "engine/stages/encode.h"
#include "engine/stages/stamp.h"
#include "engine/stages/time_codes.h"
#include "engine/stages/write.h"
#include "media/source_probe.h"
#include "nvidia/nvdec_decode_thread.h"
#include "nvidia/nvenc_encode_thread.h"
#include "pipeline/job_state.h"
#include "quicksync/quick_sync_decode_thread.h"
#include "quicksync/quick_sync_encode_thread.h"
#include "settings/job_spec.h"

namespace quarvix {
namespace {

uint32_t NvidiaDecodeThread(StampJob& job) {
  return NvdecDecodeThread(job, DecodeThread);
}

uint32_t NvidiaEncodeThread(StampJob& job) {
  return NvencEncodeThread(job);
}

uint32_t QuickSyncDecode(StampJob& job) {
  return QuickSyncDecodeThread(job, DecodeThread);
}

uint32_t QuickSyncEncode(StampJob& job) {
  return QuickSyncEncodeThread(job);
}

// The back ends built in. Each vendor's decoding and encoding are chosen apart; each falls back
// to software for a file it cannot start on, and says so. Within a vendor the index is its
// decode bit (1) and encode bit (2) added to the vendor's first row less one.
enum BackEndIndex {
  kSoftware,
  kNvidiaDecode,
  kNvidiaEncode,
  kNvidia,
  kQuickSyncDecode,
  kQuickSyncEncode,
  kQuickSync
};
const std::array<BackEnd, 7> kBackEnds = {{
    {"software", DecodeThread, SoftwareEncodeThread, WriterThread, false, false},
    {"NVIDIA decoding", NvidiaDecodeThread, SoftwareEncodeThread, WriterThread, false, false},
    {"NVIDIA encoding", DecodeThread, NvidiaEncodeThread, WriterThread, true, false},
    {"NVIDIA", NvidiaDecodeThread, NvidiaEncodeThread, WriterThread, true, false},
    {"Intel QuickSync decoding", QuickSyncDecode, SoftwareEncodeThread, WriterThread, false, true},
    {"Intel QuickSync encoding", DecodeThread, QuickSyncEncode, WriterThread, true, false},
    {"Intel QuickSync", QuickSyncDecode, QuickSyncEncode, WriterThread, true, true},
}};

}  // namespace

const BackEnd& ChooseBackEnd(const BackEndWish& wish) {
  // The vendor comes from the probes, so it is only asked for where its device or session was
  // found.
  const int bits = (wish.decode ? 1 : 0) | (wish.encode ? 2 : 0);
  if (bits == 0) return kBackEnds[kSoftware];
  if (wish.vendor == AccelVendor::kNvidia) return kBackEnds[kNvidiaDecode - 1 + bits];
  if (wish.vendor == AccelVendor::kQuickSync) return kBackEnds[kQuickSyncDecode - 1 + bits];
  return kBackEnds[kSoftware];
}

JobThreads JobThreadsFor(const BackEndWish& wish) {
  const BackEnd& backEnd = ChooseBackEnd(wish);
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
  return JobThreadsFor(BackEndWish{});
}

}  // namespace quarvix
