/*
 * Tests how ChooseBackEnds and JobThreadsFor settle a wish for hardware decoding and encoding
 * against tables of back-end rows and probe answers faked per vendor, and the single line each
 * fallback to software produces. Machine and Found build the fake probes; some tests copy
 * BuiltInBackEnds and edit rows to isolate one rule. A per-file check hands a source the chosen
 * decoder does not take to software while the batch's encoder stays, and DescribeBackEnds and
 * BackEndNamed are checked against the built-in table.
 */
#include "engine/back_ends.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "support/job_recorder.h"

namespace quarvix {
namespace {

constexpr int kBoth = kGpuDecode | kGpuEncode;

constexpr AccelVendor kAny = AccelVendor::kAny;
constexpr AccelVendor kSoft = AccelVendor::kSoftware;
constexpr AccelVendor kNv = AccelVendor::kNvidia;
constexpr AccelVendor kQs = AccelVendor::kQuickSync;

// Nonzero caps read as a device found, zero as none.
DeviceFinding Found(int caps) {
  return {.caps = caps, .detail = caps ? "a device" : "none"};
}

// The probes of a machine: what the NVIDIA and the QuickSync rows' probes answer.
ProbeAnswer Machine(int nvidia, int quickSync) {
  // Rows of any vendor but NVIDIA, the software row included, get the QuickSync answer.
  return [=](const BackEnd& row) { return Found(row.vendor == kNv ? nvidia : quickSync); };
}

// kAny takes NVIDIA whenever its probe finds anything: with an NVIDIA device that only decodes, an
// encode-only wish falls to software rather than to a QuickSync device that can encode. A wish for
// neither decoding nor encoding yields software rows and no note.
TEST(BackEndsTest, TheWishIsMetAsFarAsTheProbesAndTheRowsAllowAndOtherwiseSaidOnce) {
  const struct {
    const char* name;
    BackEndWish wish;
    bool sourceSize;  // the output keeps each source's size
    int nvidia;       // what the NVIDIA probe answers
    int quickSync;    // what the QuickSync probe answers
    AccelVendor decoder;
    AccelVendor encoder;
    const char* note;  // the one log line, or "" when the wish was met
  } cases[] = {
      {"nothing asked", {kAny, false, false}, true, kBoth, kBoth, kSoft, kSoft, ""},
      {"software named", {kSoft, true, true}, true, kBoth, kBoth, kSoft, kSoft, ""},
      {"any: NVIDIA first", {kAny, true, true}, true, kBoth, kBoth, kNv, kNv, ""},
      {"any: QuickSync without NVIDIA", {kAny, true, false}, true, 0, kBoth, kQs, kSoft, ""},
      {"any: nothing found",
       {kAny, true, true},
       true,
       0,
       0,
       kSoft,
       kSoft,
       "hardware: hardware decoding and encoding was chosen but no NVIDIA device or Intel "
       "QuickSync device was found; using software."},
      {"NVIDIA encoding without a device",
       {kNv, false, true},
       true,
       0,
       kBoth,
       kSoft,
       kSoft,
       "hardware: NVIDIA encoding was chosen but no NVIDIA device was found; using software."},
      {"NVIDIA that only decodes",
       {kNv, true, true},
       true,
       kGpuDecode,
       0,
       kNv,
       kSoft,
       "hardware: NVIDIA decoding and encoding was chosen but the NVIDIA device cannot encode "
       "here; encoding in software."},
      {"any: NVIDIA decode-only is still first",
       {kAny, false, true},
       true,
       kGpuDecode,
       kBoth,
       kSoft,
       kSoft,
       "hardware: NVIDIA encoding was chosen but the NVIDIA device cannot encode here; using "
       "software."},
      {"QuickSync named, NVIDIA present", {kQs, false, true}, true, kBoth, kBoth, kSoft, kQs, ""},
      {"QuickSync decoding without a device",
       {kQs, true, false},
       true,
       kBoth,
       0,
       kSoft,
       kSoft,
       "hardware: Intel QuickSync decoding was chosen but no Intel QuickSync device was found; "
       "using software."},
      // Every decoder scales to the output size, so NVENC takes a preset size alone too.
      {"NVENC alone on a preset size", {kNv, false, true}, false, kBoth, 0, kSoft, kNv, ""},
      {"NVENC beside NVDEC on a preset size", {kNv, true, true}, false, kBoth, 0, kNv, kNv, ""},
      {"NVENC alone on the source's size", {kAny, false, true}, true, kBoth, 0, kSoft, kNv, ""},
      {"any: NVIDIA decode-only on a preset size",
       {kAny, true, true},
       false,
       kGpuDecode,
       kBoth,
       kNv,
       kSoft,
       "hardware: NVIDIA decoding and encoding was chosen but the NVIDIA device cannot encode "
       "here; encoding in software."},
      {"QuickSync encodes a preset size alone",
       {kQs, false, true},
       false,
       0,
       kBoth,
       kSoft,
       kQs,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts probe calls per vendor, so the checks below can require each probed vendor to be
    // asked once and a vendor outside a named wish not at all.
    std::map<AccelVendor, int> asked;
    const BackEndChoice choice =
        ChooseBackEnds({c.wish, c.sourceSize}, BuiltInBackEnds(), [&](const BackEnd& row) {
          ++asked[row.vendor];
          return Machine(c.nvidia, c.quickSync)(row);
        });
    EXPECT_EQ(choice.decoder->vendor, c.decoder);
    EXPECT_EQ(choice.encoder->vendor, c.encoder);
    EXPECT_EQ(choice.note, c.note);
    // No file is passed, so no decoder is ever handed on here.
    EXPECT_EQ(choice.decodeHandedOn, "");
    // A vendor the wish does not name is never probed.
    if (c.wish.vendor == kNv || c.wish.vendor == kQs) {
      EXPECT_EQ(asked.count(c.wish.vendor == kNv ? kQs : kNv), 0u);
    }
    for (const auto& [vendor, times] : asked) EXPECT_EQ(times, 1);
  }
}

// An encoder whose row says it takes only the source's size runs beside its own decoder or on
// the source's size; elsewhere the pictures are encoded in software, with one line.
TEST(BackEndsTest, AnEncoderBoundToTheSourceSizeEncodesOnlyWhereItCan) {
  // Row 1 is NVIDIA, as the vendor-not-built test asserts; editing this copy makes its encoder
  // demand the source's size without touching the built-in table.
  std::vector<BackEnd> table(BuiltInBackEnds().begin(), BuiltInBackEnds().end());
  table[1].takes.encoderNeedsSourceSize = true;
  const struct {
    BackEndWish wish;
    bool sourceSize;
    AccelVendor encoder;
    const char* note;
  } cases[] = {
      {{kNv, false, true},
       false,
       kSoft,
       "hardware: NVIDIA encoding was chosen but the NVIDIA device encodes only at the source's "
       "size unless it also decodes; using software."},
      {{kNv, true, true}, false, kNv, ""},
      {{kNv, false, true}, true, kNv, ""},
  };
  for (const auto& c : cases) {
    // QuickSync answers 0, so only NVIDIA can serve.
    const BackEndChoice choice = ChooseBackEnds({c.wish, c.sourceSize}, table, Machine(kBoth, 0));
    EXPECT_EQ(choice.encoder->vendor, c.encoder);
    EXPECT_EQ(choice.note, c.note);
  }
}

// A file past NVDEC's own 4096x4096, or past a smaller limit its probe reports, goes to software;
// sizes compare per axis, so a portrait 1080x1920 exceeds 1920x1088 though its area is smaller. An
// empty probed limit on a row without its own limit takes any size.
TEST(BackEndsTest, AFileTheChosenDecoderDoesNotTakeGoesToSoftwareWithOneLine) {
  const auto hevc = VideoCodec::kHevc;
  const struct {
    const char* name;
    AccelVendor vendor;
    PictureLimit probed;  // the largest picture the probe says the device decodes
    SourceFacts file;
    const char* line;  // "" when the chosen decoder takes the file
  } cases[] = {
      {"within NVDEC's own limit", kNv, {}, {"a.mp4", {}, kEightBit420, 4096, 2160}, ""},
      {"past NVDEC's own limit",
       kNv,
       {},
       {"a.mp4", {}, kEightBit420, 8192, 4320},
       "nvidia: NVDEC cannot decode <a.mp4>: its 8192x4320 pictures are larger than the "
       "4096x4096 it decodes; decoding in software instead"},
      {"past the limit the probe found",
       kNv,
       {1920, 1088},
       {"a.mp4", {}, kEightBit420, 1080, 1920},
       "nvidia: NVDEC cannot decode <a.mp4>: its 1080x1920 pictures are larger than the "
       "1920x1088 it decodes; decoding in software instead"},
      {"HEVC",
       kQs,
       {},
       {"b.mov", hevc, kEightBit420, 640, 360},
       "quicksync: Intel QuickSync cannot decode <b.mov>: its HEVC video is not among what it "
       "decodes (H.264); decoding in software instead"},
      {"10-bit",
       kNv,
       {},
       {"c.mp4", {}, 0, 640, 360},
       "nvidia: NVDEC cannot decode <c.mp4>: its pictures are not 8-bit 4:2:0; decoding in "
       "software instead"},
      {"no limit known", kQs, {}, {"d.mp4", {}, kEightBit420, 8192, 4320}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFinding found = Found(kBoth);
    found.largestDecode = c.probed;
    const BackEndChoice choice = ChooseBackEnds(
        {{c.vendor, true, true}, true}, BuiltInBackEnds(), [&](const BackEnd&) { return found; },
        &c.file);
    // The line is nonempty exactly when the file is expected to go to software.
    EXPECT_EQ(choice.decoder->vendor, *c.line ? kSoft : c.vendor);
    // The encoder is chosen for the batch, not by the file's decoding.
    EXPECT_EQ(choice.encoder->vendor, c.vendor);
    EXPECT_EQ(choice.decodeHandedOn, c.line);
    EXPECT_EQ(choice.note, "");
  }
}

// The batch's threads, with rows whose decoders only say that they ran.
TEST(BackEndsTest, TheThreadsFollowTheChoiceAndHandAFileOnAtItsStart) {
  std::vector<AccelVendor> ran;
  std::vector<BackEnd> table(BuiltInBackEnds().begin(), BuiltInBackEnds().end());
  // Each row's decoder records its own vendor, copied per row; ran is captured by reference, so it
  // must outlive table.
  for (BackEnd& row : table)
    row.decode = [&ran, vendor = row.vendor](StampJob&) {
      ran.push_back(vendor);
      return 0u;
    };
  const struct {
    BackEndWish wish;
  } cases[] = {
      {{kAny, false, false}}, {{kNv, true, false}}, {{kNv, false, true}},
      {{kQs, true, false}},   {{kQs, true, true}},
  };
  for (const auto& c : cases) {
    ran.clear();
    test::JobRecorder recorder;
    JobState state;
    StampJob job;
    job.state = &state;
    job.reporter = &recorder;
    job.inputPath = "wide.mp4";
    job.decodedWidth = 8192;
    job.decodedHeight = 4320;
    // Every probe finds both capabilities, and the output keeps the source's size.
    const JobThreads threads = JobThreadsFor({c.wish, true}, table, Machine(kBoth, kBoth));
    ASSERT_TRUE(threads.decode && threads.encode && threads.writer && threads.timeCodes);
    threads.decode(job);
    // NVDEC does not take 8192x4320 and hands the file to software; the others take it.
    const bool handedOn = c.wish.vendor == kNv && c.wish.decode;
    const AccelVendor decoder = !c.wish.decode ? kSoft : handedOn ? kSoft : c.wish.vendor;
    // Exactly one decoder ran: the hand-off happens before NVDEC is called, not after it fails.
    EXPECT_EQ(ran, std::vector<AccelVendor>{decoder});
    // A hand-off writes one line to the job's reporter; any other choice writes none.
    EXPECT_EQ(recorder.Lines().size(), handedOn ? 1u : 0u);
  }
}

// A vendor this build does not have: the table without its row.
TEST(BackEndsTest, AVendorNotBuiltRunsInSoftwareAndSaysSo) {
  const std::span<const BackEnd> table = BuiltInBackEnds();
  const std::array<BackEnd, 2> withoutQuickSync = {table[0], table[1]};
  ASSERT_EQ(withoutQuickSync[1].vendor, kNv);
  const BackEndChoice choice =
      ChooseBackEnds({{kQs, true, true}, true}, withoutQuickSync, Machine(kBoth, kBoth));
  EXPECT_EQ(choice.decoder->vendor, kSoft);
  EXPECT_EQ(choice.encoder->vendor, kSoft);
  EXPECT_EQ(choice.note,
            "hardware: Intel QuickSync decoding and encoding was chosen but this build has no "
            "Intel QuickSync back end; using software.");
}

TEST(BackEndsTest, EachRowIsDescribedWithWhatItsProbeFoundAndWhatItTakes) {
  // NVIDIA reports both capabilities and an encode limit; every other row gets a detail with caps
  // 0.
  const BackEndProbes probes{.answer = [](const BackEnd& row) {
    if (row.vendor == kNv)
      return DeviceFinding{.caps = kBoth,
                           .detail =
                               "GeForce (compute capability 8.6), CUDA driver 12.2, "
                               "/usr/lib/libcuda.so.1",
                           .largestEncode = {4096, 4096}};
    return DeviceFinding{.detail = "no Media SDK dispatcher (libmfx.so.1) was found"};
  }};
  // The software line says always available whatever its probe answers; NVIDIA's decode limit is
  // the row's own 4096x4096 as the finding gives none, its encode limit the probed one; QuickSync
  // with no caps reads as not available.
  EXPECT_EQ(DescribeBackEnds(probes),
            (std::vector<std::string>{
                "software: available: libavcodec and libx264, always; takes H.264, 8-bit 4:2:0",
                "NVIDIA: decodes and encodes: GeForce (compute capability 8.6), CUDA driver 12.2, "
                "/usr/lib/libcuda.so.1; takes H.264, 8-bit 4:2:0, decodes up to 4096x4096, "
                "encodes up to 4096x4096",
                "Intel QuickSync: not available: no Media SDK dispatcher (libmfx.so.1) was found; "
                "takes H.264, 8-bit 4:2:0"}));
  // The command line's names are the rows'.
  for (const BackEnd& row : BuiltInBackEnds()) EXPECT_EQ(BackEndNamed(row.key), &row);
  // An unknown name gives no row.
  EXPECT_EQ(BackEndNamed("vulkan"), nullptr);
}

}  // namespace
}  // namespace quarvix
