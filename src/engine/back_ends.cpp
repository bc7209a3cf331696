/*
 * Holds the table of decode and encode back ends, with the software row first, and decides which
 * rows a job uses. ChooseBackEnds weighs the user's wish against each row's probe answer. It
 * returns the decoder and encoder to use, plus a note explaining any fallback. When given a file's
 * facts, it can also hand decoding back to software. Each row's probe runs at most once per
 * process through ProbeOf and CachedProbeAnswer. JobThreadsFor turns a choice into the functions
 * for a job's stages and checks each file again before a hardware decoder gets it.
 */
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
#include "mp4/mp4_file.h"
#include "nvidia/gpu_caps.h"
#include "nvidia/nvdec_decode_thread.h"
#include "nvidia/nvenc_encode_thread.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/timed_probe.h"
#include "quicksync/mfx_dispatcher.h"
#include "quicksync/probe_quick_sync.h"
#include "quicksync/quick_sync_decode_thread.h"
#include "quicksync/quick_sync_encode_thread.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

// Long enough for a driver that opens a session to answer, short enough that a hung one does
// not look like a hung program.
constexpr std::chrono::seconds kProbeLimit{5};

// Each hardware decoder and encoder also falls back to software for a file it cannot start on,
// and says so. NVDEC decodes H.264 up to 4096 x 4096 on every GPU that has it; NVENC tells its
// own limit when the probe opens a session.
const std::array<BackEnd, 3> kBackEnds = {{
    {.vendor = AccelVendor::kSoftware,
     .key = "software",
     .name = "software",
     .device = "",
     .module = "media",
     .decoderName = "libavcodec",
     .encoderName = "libx264",
     .probe = {},
     .decode = DecodeThread,
     .encode = SoftwareEncodeThread,
     .takes = {}},
    {.vendor = AccelVendor::kNvidia,
     .key = "nvidia",
     .name = "NVIDIA",
     .device = "NVIDIA device",
     .module = "nvidia",
     .decoderName = "NVDEC",
     .encoderName = "NVENC",
     .probe = [] { return ProbeNvidia(NvidiaLibraryPaths{}); },
     .decode = [](StampJob& job) { return NvdecDecodeThread(job, DecodeFromTheFileThread); },
     .encode = [](StampJob& job) { return NvencEncodeThread(job); },
     // NVENC takes pictures at any size: every decoder scales them to the output size first.
     .takes = {.largestDecode = {4096, 4096}}},
    {.vendor = AccelVendor::kQuickSync,
     .key = "quicksync",
     .name = "Intel QuickSync",
     .device = "Intel QuickSync device",
     .module = "quicksync",
     .decoderName = "Intel QuickSync",
     .encoderName = "Intel QuickSync",
     .probe = [] { return ProbeQuickSyncDevice(kMfxDispatcherName); },
     .decode = [](StampJob& job) { return QuickSyncDecodeThread(job, DecodeFromTheFileThread); },
     .encode = [](StampJob& job) { return QuickSyncEncodeThread(job); },
     .takes = {}},
}};

// One timed probe per built-in hardware row, made on first use and kept for the process.
TimedProbe& ProbeOf(size_t row) {
  // The static local is built once, even if several threads call this at the same time. The
  // software row at index 0 also gets an entry, made from its empty probe, but StartBackEndProbes
  // starts rows 1 onward only.
  static std::array<std::unique_ptr<TimedProbe>, kBackEnds.size()> probes = [] {
    std::array<std::unique_ptr<TimedProbe>, kBackEnds.size()> made;
    for (size_t i = 0; i < kBackEnds.size(); ++i)
      made[i] = std::make_unique<TimedProbe>(kBackEnds[i].probe, kProbeLimit);
    return made;
  }();
  return *probes[row];
}

const char* VendorName(AccelVendor vendor) {
  switch (vendor) {
    case AccelVendor::kNvidia:
      return "NVIDIA";
    case AccelVendor::kQuickSync:
      return "Intel QuickSync";
    // Any other vendor, including kAny, is described as plain "hardware".
    default:
      return "hardware";
  }
}

// "NVIDIA decoding", "hardware decoding and encoding", ...
std::string Wished(const char* who, const BackEndWish& wish) {
  // Reached only when decode or encode is wished, so the last branch means the wish is encoding
  // alone.
  return std::string(who) + (wish.decode && wish.encode ? " decoding and encoding"
                             : wish.decode              ? " decoding"
                                                        : " encoding");
}

// Joins the device names of the rows matching the vendor with " or "; kAny matches all rows. For
// example, kAny over the two hardware rows gives "no <first device> or <second device> was found".
std::string NoneFound(std::span<const BackEnd> rows, AccelVendor vendor) {
  std::string devices;
  for (const BackEnd& row : rows) {
    if (vendor != AccelVendor::kAny && row.vendor != vendor) continue;
    devices += (devices.empty() ? "" : " or ") + std::string(row.device);
  }
  return "no " + devices + " was found";
}

std::string SizeText(const PictureLimit& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string CodecsText(uint32_t codecs) {
  std::string text;
  if (codecs & CodecBit(VideoCodec::kH264)) text = "H.264";
  // Empty when neither bit is set, and "H.264 and HEVC" when both are.
  if (codecs & CodecBit(VideoCodec::kHevc)) text += text.empty() ? "HEVC" : " and HEVC";
  return text;
}

// The row's own limit where the probe cannot tell.
PictureLimit Largest(const PictureLimit& found, const PictureLimit& own) {
  return found.Known() ? found : own;
}

// Why `row`, as its probe found it, does not decode the file; empty when it does.
std::string DeclinesToDecode(const BackEnd& row, const DeviceFinding& found,
                             const SourceFacts& file) {
  // The checks run in order: codec, then the format mask, then size. The first one that fails
  // gives the reason.
  if ((row.takes.codecs & CodecBit(file.codec)) == 0)
    return "its " + CodecsText(CodecBit(file.codec)) + " video is not among what it decodes (" +
           CodecsText(row.takes.codecs) + ")";
  if ((row.takes.formats & file.format) == 0) return "its pictures are not 8-bit 4:2:0";
  const PictureLimit largest = Largest(found.largestDecode, row.takes.largestDecode);
  // When neither the probe nor the row knows a limit, any size passes. For example, a 4096 x 4096
  // limit and a 5120 x 2880 file give "its 5120x2880 pictures are larger than the 4096x4096 it
  // decodes".
  if (largest.Known() && (file.width > largest.width || file.height > largest.height))
    return "its " + SizeText({file.width, file.height}) + " pictures are larger than the " +
           SizeText(largest) + " it decodes";
  return {};
}

std::string TakesText(const BackEnd& row, const DeviceFinding& found) {
  // The codecs and format come from the row's declared takes, and size limits prefer what the
  // probe found.
  std::string text = "takes " + CodecsText(row.takes.codecs) + ", 8-bit 4:2:0";
  if (const PictureLimit size = Largest(found.largestDecode, row.takes.largestDecode); size.Known())
    text += ", decodes up to " + SizeText(size);
  if (const PictureLimit size = Largest(found.largestEncode, row.takes.largestEncode); size.Known())
    text += ", encodes up to " + SizeText(size);
  if (row.takes.encoderNeedsSourceSize)
    text += ", encodes at the source's size only unless it also decodes";
  return text;
}

}  // namespace

std::span<const BackEnd> BuiltInBackEnds() {
  return kBackEnds;
}

const BackEnd* BackEndNamed(std::string_view key) {
  // Linear search by key; an unknown key returns nullptr.
  for (const BackEnd& row : kBackEnds)
    if (key == row.key) return &row;
  return nullptr;
}

BackEndRequest BackEndRequestOf(const JobDescription& description) {
  // A 1 x 1 output size is what sets sourceSize in the request.
  return {description.backEnd, description.outputWidth == 1 && description.outputHeight == 1};
}

SourceFacts SourceFactsOf(const StampJob& job) {
  SourceFacts facts;
  facts.path = job.inputPath;
  facts.width = job.decodedWidth;
  facts.height = job.decodedHeight;
  // Without job state or a video track, only the path and decoded size are filled, and codec and
  // format keep their defaults.
  const Mp4Track* track = job.state ? job.state->mp4.VideoTrack() : nullptr;
  if (!track) return facts;
  constexpr uint32_t kHvc1 = 0x68766331, kHev1 = 0x68657631;
  // Only the two sample-entry types named kHvc1 and kHev1 mark HEVC; every other entry keeps the
  // default codec.
  if (track->sampleEntryType == kHvc1 || track->sampleEntryType == kHev1)
    facts.codec = VideoCodec::kHevc;
  // Baseline, Main, Extended and High are 8-bit 4:2:0; High 10, 4:2:2 and 4:4:4 need not be.
  const uint8_t profile = track->profileIndication;
  // Only tracks with an AVC configuration can lose the format. A format of 0 matches no row's
  // formats mask, so DeclinesToDecode refuses such a file on every hardware row.
  if (track->hasAvcConfig && profile != 66 && profile != 77 && profile != 88 && profile != 100)
    facts.format = 0;
  // Falls back to the track header's size while decoding has not set one yet.
  if (facts.width == 0 || facts.height == 0) {
    facts.width = track->width;
    facts.height = track->height;
  }
  return facts;
}

BackEndChoice ChooseBackEnds(const BackEndRequest& request, std::span<const BackEnd> table,
                             const ProbeAnswer& answer, const SourceFacts* file) {
  const BackEndWish& wish = request.wish;
  // The table's first row must be the software row, since it is the default for both stages.
  const BackEnd& software = table.front();
  BackEndChoice choice{&software, &software, {}, {}};
  // A software wish, or a wish for neither stage, returns software for both stages without a note.
  if (wish.vendor == AccelVendor::kSoftware || (!wish.decode && !wish.encode)) return choice;

  const std::span<const BackEnd> hardware = table.subspan(1);
  bool built = false;
  // Rows are tried in table order. The first row of the wished vendor whose probe found any
  // capability decides the choice, even when it covers only part of the wish.
  for (const BackEnd& row : hardware) {
    if (wish.vendor != AccelVendor::kAny && row.vendor != wish.vendor) continue;
    // built records that this table has at least one row of the vendor, which picks the wording of
    // the final note.
    built = true;
    // Without an answer function, every row looks absent.
    const DeviceFinding found = answer ? answer(row) : DeviceFinding{};
    if (found.caps == 0) continue;
    // A stage goes to hardware only if it is wished, the probe set its capability bit, and the row
    // has a thread function for it.
    const bool decode = wish.decode && (found.caps & kGpuDecode) != 0 && row.decode;
    const bool canEncode = wish.encode && (found.caps & kGpuEncode) != 0 && row.encode;
    // Scaled pictures reach such an encoder only from its own decoder.
    const bool sizeBound =
        canEncode && row.takes.encoderNeedsSourceSize && !request.sourceSize && !decode;
    // For example, suppose encode is wished without decode, the row needs the source size, and the
    // output is scaled. Then sizeBound is true, and encoding stays in software.
    const bool encode = canEncode && !sizeBound;
    if (decode) choice.decoder = &row;
    if (encode) choice.encoder = &row;
    const bool noDecode = wish.decode && !decode;
    const bool noEncode = wish.encode && !encode;
    // The tail of the note says whether software now does both stages or only the missing one.
    const std::string instead = !decode && !encode ? "using software."
                                : noDecode         ? "decoding in software."
                                                   : "encoding in software.";
    // A size-bound encoder gets its own note when decoding worked out; if decoding also failed,
    // the general "cannot" note covers both.
    if (sizeBound && !noDecode) {
      choice.note = "hardware: " + Wished(row.name, wish) + " was chosen but the " + row.device +
                    " encodes only at the source's size unless it also decodes; " + instead;
    } else if (noDecode || noEncode) {
      choice.note = "hardware: " + Wished(row.name, wish) + " was chosen but the " + row.device +
                    " cannot " +
                    (noDecode && noEncode ? "decode or encode"
                     : noDecode           ? "decode"
                                          : "encode") +
                    " here; " + instead;
    }
    // The per-file check runs only when file facts are given and hardware decoding was chosen. A
    // refusal moves decoding back to software and explains why in decodeHandedOn, leaving the
    // encoder and note alone.
    if (file && decode) {
      if (const std::string why = DeclinesToDecode(row, found, *file); !why.empty()) {
        choice.decoder = &software;
        choice.decodeHandedOn = std::string(row.module) + ": " + row.decoderName +
                                " cannot decode <" + file->path.string() + ">: " + why +
                                "; decoding in software instead";
      }
    }
    // The first row with any capability ends the search, even when it provides neither wished
    // stage.
    return choice;
  }
  // Reached when no row of the vendor found anything, or when the table has no row of that vendor.
  const char* who = VendorName(wish.vendor);
  choice.note = "hardware: " + Wished(who, wish) + " was chosen but " +
                (built ? NoneFound(hardware, wish.vendor)
                       : std::string("this build has no ") + who + " back end") +
                "; using software.";
  return choice;
}

DeviceFinding CachedProbeAnswer(const BackEnd& row) {
  // The pointer difference tells whether row belongs to kBackEnds and so has a cached probe. Rows
  // of another table are probed directly on each call, and a row without a probe gives an empty
  // finding.
  const size_t index = static_cast<size_t>(&row - kBackEnds.data());
  if (index < kBackEnds.size()) return ProbeOf(index).Get();
  return row.probe ? row.probe() : DeviceFinding{};
}

BackEndChoice ChooseBackEnds(const BackEndRequest& request) {
  return ChooseBackEnds(request, kBackEnds, CachedProbeAnswer);
}

void StartBackEndProbes() {
  // Starts at row 1, because the software row has nothing to probe.
  for (size_t row = 1; row < kBackEnds.size(); ++row) ProbeOf(row).Start();
}

std::vector<std::string> DescribeBackEnds(const BackEndProbes& probes) {
  std::vector<std::string> lines;
  for (const BackEnd& row : probes.table) {
    // The software row, recognised by having no probe, is always listed as available, with no
    // probe finding.
    if (!row.probe && row.vendor == AccelVendor::kSoftware) {
      lines.push_back(std::string(row.name) + ": available: " + row.decoderName + " and " +
                      row.encoderName + ", always; " + TakesText(row, {}));
      continue;
    }
    const DeviceFinding found = probes.answer ? probes.answer(row) : DeviceFinding{};
    std::string line = std::string(row.name) + ": ";
    if (found.caps == 0) {
      // A row whose probe found nothing shows the probe's detail, or "none found" when it gave
      // none.
      line += "not available: " + (found.detail.empty() ? "none found" : found.detail);
    } else {
      // Any nonzero caps counts as decoding; only the encode bit changes the wording.
      line += std::string((found.caps & kGpuEncode) != 0 ? "decodes and encodes"
                                                         : "decodes (no encoding)") +
              ": " + found.detail;
    }
    lines.push_back(line + "; " + TakesText(row, found));
  }
  return lines;
}

JobThreads JobThreadsFor(const BackEndRequest& request, std::span<const BackEnd> table,
                         const ProbeAnswer& answer, const Log& log) {
  // Without file facts this is the job-wide choice, and its note is logged once per call.
  const BackEndChoice choice = ChooseBackEnds(request, table, answer);
  if (!choice.note.empty()) log.Warning("hardware", choice.note);
  JobThreads threads;
  threads.timeCodes = TimeCodeThread;
  threads.probe = ProbeSource;
  threads.decode = choice.decoder->decode;
  // Only a hardware decoder is wrapped; software decoding needs no per-file check.
  if (choice.decoder != &table.front()) {
    // Each file is offered to the chosen decoder only when it takes it; else software decodes it.
    threads.decode = [request, table, answer, chosen = choice.decoder](StampJob& job) {
      const SourceFacts facts = SourceFactsOf(job);
      // Repeats the whole choice with this file's facts; with CachedProbeAnswer the probe answers
      // come from the cache.
      const BackEndChoice forFile = ChooseBackEnds(request, table, answer, &facts);
      if (forFile.decodeHandedOn.empty()) return chosen->decode(job);
      LogLine(job, LogLevel::kWarning, chosen->module, forFile.decodeHandedOn);
      // Software reads the units the time-code stage queues, as the chosen one would have.
      return table.front().decode(job);
    };
  }
  threads.stamp = StampThread;
  // The encoder comes from the job-wide choice, because the per-file check changes decoding only.
  threads.encode = choice.encoder->encode;
  threads.writer = WriterThread;
  return threads;
}

JobThreads JobThreadsFor(const JobDescription& description, const Log& log) {
  return JobThreadsFor(BackEndRequestOf(description), kBackEnds, CachedProbeAnswer, log);
}

JobThreads DefaultJobThreads() {
  // The software wish returns before any answer is consulted, so an empty answer function is
  // enough here.
  return JobThreadsFor(BackEndRequest{{AccelVendor::kSoftware, false, false}, true}, kBackEnds, {});
}

}  // namespace quarvix
