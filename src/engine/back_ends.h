// The decoders and encoders a job can run on, and the one place that chooses among them.
//
// A back end is one row of the table: its name, its probe, what it takes, and its decode and
// encode entry points. Software is always there; a hardware row is used as far as its probe says
// this machine can and as far as it takes the file, and the rest of a job runs in software.
// Adding a back end means its folder and one row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/job_controller.h"
#include "platform/hardware_caps.h"
#include "platform/log.h"
#include "settings/job_description.h"

namespace quarvix {

struct StampJob;

enum class VideoCodec : uint32_t { kH264, kHevc };
inline constexpr uint32_t CodecBit(VideoCodec codec) {
  return 1u << static_cast<uint32_t>(codec);
}
// How the samples of a picture are laid out.
inline constexpr uint32_t kEightBit420 = 1;  // 8-bit luma and chroma, chroma halved both ways

// What a row takes, as far as the row itself knows; its probe may know more (largest sizes).
struct BackEndTakes {
  uint32_t codecs = CodecBit(VideoCodec::kH264);  // CodecBit values
  uint32_t formats = kEightBit420;                // sample layouts it decodes
  // Where the probe cannot tell; 0 x 0: no limit of its own.
  PictureLimit largestDecode{};
  PictureLimit largestEncode{};
  // Its encoder takes pictures at the source's size only, unless its own decoder made them.
  bool encoderNeedsSourceSize = false;
};

struct BackEnd {
  AccelVendor vendor;
  // As quarvix-cli's --accel names it ("nvidia").
  const char* key;
  // As the log names it ("NVIDIA"), and what its probe looks for ("NVIDIA device").
  const char* name;
  const char* device;
  // The log's module and the names of its decoder and encoder, for the line that hands a file
  // on ("nvidia: NVDEC cannot decode <...>: ...; decoding in software instead").
  const char* module;
  const char* decoderName;
  const char* encoderName;
  // What this machine has (DeviceFinding). Unset for software, which can always do both.
  std::function<DeviceFinding()> probe;
  // Unset where this build has no such decoder or encoder.
  std::function<uint32_t(StampJob&)> decode;
  std::function<uint32_t(StampJob&)> encode;
  BackEndTakes takes;
};

// The back ends built in: software first, then the hardware in the order it is preferred when
// the user names no vendor.
std::span<const BackEnd> BuiltInBackEnds();
// The built-in row --accel names `key`; null when there is none.
const BackEnd* BackEndNamed(std::string_view key);

// What a batch asks of the table: the user's wish, and whether the output keeps each source's
// size (no preset size).
struct BackEndRequest {
  BackEndWish wish;
  bool sourceSize = true;
};
BackEndRequest BackEndRequestOf(const JobDescription& description);

// What the table needs to know of one file.
struct SourceFacts {
  std::filesystem::path path;
  VideoCodec codec = VideoCodec::kH264;
  uint32_t format = kEightBit420;
  uint32_t width = 0;
  uint32_t height = 0;
};
// Read from a job whose source has been probed: the video track's sample entry and profile, and
// the decoded size.
SourceFacts SourceFactsOf(const StampJob& job);

struct BackEndChoice {
  const BackEnd* decoder = nullptr;
  const BackEnd* encoder = nullptr;
  // One line for the log when the wish could not be met as asked; empty when it was.
  std::string note;
  // For one file: the line that hands its decoding on to software because the row chosen for the
  // batch does not take it ("nvidia: NVDEC cannot decode <...>: ...; decoding in software
  // instead"); empty when it does.
  std::string decodeHandedOn;
};

// What a row's probe found.
using ProbeAnswer = std::function<DeviceFinding(const BackEnd&)>;

// Meets the request with the rows of `table` (software first) as far as their probes and what
// they take allow: with a vendor named, that vendor's row; otherwise the first row whose probe
// finds a device. With `file`, also as far as the chosen decoder takes that file.
BackEndChoice ChooseBackEnds(const BackEndRequest& request, std::span<const BackEnd> table,
                             const ProbeAnswer& answer, const SourceFacts* file = nullptr);
// The same on the built-in table, asking each probe once per process (see StartBackEndProbes).
BackEndChoice ChooseBackEnds(const BackEndRequest& request);

// Starts the built-in probes on threads of their own, so their answers are ready when asked
// for. A probe that gives no answer within a few seconds counts as "not found" (TimedProbe).
void StartBackEndProbes();

// The built-in probes' kept answers (software finds itself).
DeviceFinding CachedProbeAnswer(const BackEnd& row);

// What the front ends show of the table (Preferences, quarvix-cli backends): production has
// CachedProbeAnswer, tests their own answers; without an answer no hardware is found.
struct BackEndProbes {
  std::span<const BackEnd> table = BuiltInBackEnds();
  ProbeAnswer answer{};
};

// One line for each row: "NVIDIA: found: <detail>; takes H.264 8-bit 4:2:0 up to 4096x4096,
// encodes ..." or "NVIDIA: not available: <why>; takes ...".
std::vector<std::string> DescribeBackEnds(const BackEndProbes& probes);

// A job's thread bodies on the rows the request is met with; a file the chosen decoder does not
// take is decoded in software, with one line in its log. The batch's note, if any, goes to
// `log` once, as a warning of the module "hardware".
JobThreads JobThreadsFor(const BackEndRequest& request, std::span<const BackEnd> table,
                         const ProbeAnswer& answer, const Log& log = {});
// The same for a job description on the built-in table and this machine's probes.
JobThreads JobThreadsFor(const JobDescription& description, const Log& log = {});

}  // namespace quarvix
