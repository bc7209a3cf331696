#include "engine/back_ends.h"

#include <array>
#include <chrono>
#include <memory>

#include "engine/job_controller.h"
#include "engine/stages/decode.h"
#include "engine/stages/encode.h"
#include "engine/stages/stamp.h"
#include "engine/stages/time_codes.h"
#include "engine/stages/write.h"
#include "media/source_probe.h"
#include "nvidia/gpu_caps.h"
#include "nvidia/nvdec_decode_thread.h"
#include "nvidia/nvenc_encode_thread.h"
#include "platform/timed_probe.h"
#include "quicksync/probe_quick_sync.h"
#include "quicksync/quick_sync_decode_thread.h"
#include "quicksync/quick_sync_encode_thread.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

// Long enough for a driver that opens a session to answer, short enough that a hung one does
// not look like a hung program.
constexpr std::chrono::seconds kProbeLimit{5};

// Each hardware decoder falls back to software for a file it cannot start on, and says so.
const std::array<BackEnd, 3> kBackEnds = {{
    {AccelVendor::kSoftware, "software", "", {}, DecodeThread, SoftwareEncodeThread, false},
    {AccelVendor::kNvidia, "NVIDIA", "NVIDIA device", [] { return GpuCaps(); },
     [](StampJob& job) { return NvdecDecodeThread(job, DecodeThread); },
     [](StampJob& job) { return NvencEncodeThread(job); }, true},
    {AccelVendor::kQuickSync, "Intel QuickSync", "Intel QuickSync device",
     [] { return ProbeQuickSync() ? kGpuDecode | kGpuEncode : 0; },
     [](StampJob& job) { return QuickSyncDecodeThread(job, DecodeThread); },
     [](StampJob& job) { return QuickSyncEncodeThread(job); }, true},
}};

// One timed probe per built-in row, made on first use and kept for the process.
TimedProbe& ProbeOf(size_t row) {
  static std::array<std::unique_ptr<TimedProbe>, kBackEnds.size()> probes = [] {
    std::array<std::unique_ptr<TimedProbe>, kBackEnds.size()> made;
    for (size_t i = 0; i < kBackEnds.size(); ++i)
      made[i] = std::make_unique<TimedProbe>(kBackEnds[i].probe, kProbeLimit);
    return made;
  }();
  return *probes[row];
}

int CachedAnswer(const BackEnd& backEnd) {
  const size_t row = static_cast<size_t>(&backEnd - kBackEnds.data());
  return row < kBackEnds.size() ? ProbeOf(row).Get() : 0;
}

const char* VendorName(AccelVendor vendor) {
  switch (vendor) {
    case AccelVendor::kNvidia:
      return "NVIDIA";
    case AccelVendor::kQuickSync:
      return "Intel QuickSync";
    default:
      return "hardware";
  }
}

// "NVIDIA decoding", "hardware decoding and encoding", ...
std::string Wished(const char* who, const BackEndWish& wish) {
  return std::string(who) + (wish.decode && wish.encode ? " decoding and encoding"
                             : wish.decode              ? " decoding"
                                                        : " encoding");
}

std::string NoneFound(std::span<const BackEnd> rows, AccelVendor vendor) {
  std::string devices;
  for (const BackEnd& row : rows) {
    if (vendor != AccelVendor::kAny && row.vendor != vendor) continue;
    devices += (devices.empty() ? "" : " or ") + std::string(row.device);
  }
  return "no " + devices + " was found";
}

}  // namespace

std::span<const BackEnd> BuiltInBackEnds() {
  return kBackEnds;
}

BackEndChoice ChooseBackEnds(const BackEndWish& wish, std::span<const BackEnd> table,
                             const ProbeAnswer& answer) {
  const BackEnd& software = table.front();
  BackEndChoice choice{&software, &software, {}};
  if (wish.vendor == AccelVendor::kSoftware || (!wish.decode && !wish.encode)) return choice;

  const std::span<const BackEnd> hardware = table.subspan(1);
  bool built = false;
  for (const BackEnd& row : hardware) {
    if (wish.vendor != AccelVendor::kAny && row.vendor != wish.vendor) continue;
    built = true;
    const int caps = answer ? answer(row) : 0;
    if (caps == 0) continue;
    const bool decode = wish.decode && (caps & kGpuDecode) != 0 && row.decode;
    const bool encode = wish.encode && (caps & kGpuEncode) != 0 && row.encode;
    if (decode) choice.decoder = &row;
    if (encode) choice.encoder = &row;
    const bool noDecode = wish.decode && !decode;
    const bool noEncode = wish.encode && !encode;
    if (noDecode || noEncode) {
      choice.note = "hardware: " + Wished(row.name, wish) + " was chosen but the " + row.device +
                    " cannot " +
                    (noDecode && noEncode ? "decode or encode"
                     : noDecode           ? "decode"
                                          : "encode") +
                    " here; " +
                    (!decode && !encode ? "using software."
                     : noDecode         ? "decoding in software."
                                        : "encoding in software.");
    }
    return choice;
  }
  const char* who = VendorName(wish.vendor);
  choice.note = "hardware: " + Wished(who, wish) + " was chosen but " +
                (built ? NoneFound(hardware, wish.vendor)
                       : std::string("this build has no ") + who + " back end") +
                "; using software.";
  return choice;
}

BackEndChoice ChooseBackEnds(const BackEndWish& wish) {
  return ChooseBackEnds(wish, kBackEnds, CachedAnswer);
}

void StartBackEndProbes() {
  for (size_t row = 1; row < kBackEnds.size(); ++row) ProbeOf(row).Start();
}

BackEndProbes CachedBackEndProbes() {
  return {[] { return CachedAnswer(kBackEnds[1]); },
          [] { return CachedAnswer(kBackEnds[2]) != 0; }};
}

JobThreads JobThreadsFor(const BackEndChoice& choice) {
  JobThreads threads;
  threads.timeCodes = choice.decoder->feedsAccessUnits ? FeedingTimeCodeThread : TimeCodeThread;
  threads.probe = ProbeSource;
  threads.decode = choice.decoder->decode;
  threads.stamp = StampThread;
  threads.encode = choice.encoder->encode;
  // Beside an encoder that delivers compressed pictures.
  threads.writer = WriterThread;
  threads.hardwareEncode = choice.encoder->vendor != AccelVendor::kSoftware;
  threads.feedsAccessUnits = choice.decoder->feedsAccessUnits;
  return threads;
}

JobThreads JobThreadsFor(const BackEndWish& wish, const Log& log) {
  const BackEndChoice choice = ChooseBackEnds(wish);
  if (!choice.note.empty()) log.Warning("hardware", choice.note);
  return JobThreadsFor(choice);
}

JobThreads DefaultJobThreads() {
  return JobThreadsFor(BackEndChoice{&kBackEnds[0], &kBackEnds[0], {}});
}

}  // namespace quarvix
