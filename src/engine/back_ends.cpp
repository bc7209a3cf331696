#include "engine/back_ends.h"

#include <array>

#include "engine/decode_thread.h"
#include "engine/job_controller.h"
#include "engine/time_code_thread.h"
#include "media/software_encoder.h"
#include "media/source_probe.h"
#include "media/writer_thread.h"
#include "nvidia/nvdec_decode_thread.h"
#include "nvidia/nvenc_encode_thread.h"
#include "pipeline/job_state.h"
#include "settings/app_settings.h"
#include "stamp/stamp_thread.h"

namespace quarvix {
namespace {

uint32_t NvidiaDecodeThread(StampJob& job) {
  return NvdecDecodeThread(job, DecodeThread);
}

uint32_t NvidiaEncodeThread(StampJob& job) {
  return NvencEncodeThread(job);
}

// The back ends built in. NVIDIA decoding and encoding are chosen apart; each falls back to
// software for a file it cannot start on, and says so.
enum BackEndIndex { kSoftware, kNvidiaDecode, kNvidiaEncode, kNvidia };
const std::array<BackEnd, 4> kBackEnds = {{
    {"software", DecodeThread, SoftwareEncodeThread, WriterThread, false},
    {"NVIDIA decoding", NvidiaDecodeThread, SoftwareEncodeThread, WriterThread, false},
    {"NVIDIA encoding", DecodeThread, NvidiaEncodeThread, WriterThread, true},
    {"NVIDIA", NvidiaDecodeThread, NvidiaEncodeThread, WriterThread, true},
}};

}  // namespace

const BackEnd& ChooseBackEnd(const AppSettings& settings) {
  // The acceleration mode comes from the probes, so NVIDIA is only asked for where a GPU was
  // found. Intel QuickSync is not built in: it runs on the software back end, with no error.
  if (settings.accelMode != kAccelNvidia) return kBackEnds[kSoftware];
  const int index =
      (settings.hwDecode ? kNvidiaDecode : 0) | (settings.hwEncode ? kNvidiaEncode : 0);
  return kBackEnds[index];
}

JobThreads JobThreadsFor(const AppSettings& settings) {
  const BackEnd& backEnd = ChooseBackEnd(settings);
  JobThreads threads;
  threads.timeCodes = TimeCodeThread;
  threads.probe = ProbeSource;
  threads.decode = backEnd.decode;
  threads.stamp = StampThread;
  threads.encode = backEnd.encode;
  threads.writer = backEnd.writer;
  threads.hardwareEncode = backEnd.hardwareEncode;
  return threads;
}

JobThreads DefaultJobThreads() {
  AppSettings settings{};
  ResetSettings(settings);
  return JobThreadsFor(settings);
}

}  // namespace quarvix
