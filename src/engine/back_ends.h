// The decoders and encoders a job can run on, and the one place that chooses among them.
//
// A back end is one row of the table: its name, its probe, and its decode and encode entry
// points. Software is always there; a hardware row is used as far as its probe says this machine
// can, and the rest of a job runs in software. Adding a back end means its folder and one row.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/job_controller.h"
#include "platform/hardware_caps.h"
#include "platform/log.h"
#include "settings/job_description.h"

namespace quarvix {

struct BackEndWish;
struct StampJob;

struct BackEnd {
  AccelVendor vendor;
  // As the log names it ("NVIDIA"), and what its probe looks for ("NVIDIA device").
  const char* name;
  const char* device;
  // kGpuDecode and/or kGpuEncode where this machine has the hardware, else 0. Unset for
  // software, which can always do both.
  std::function<int()> probe;
  // Unset where this build has no such decoder or encoder.
  std::function<uint32_t(StampJob&)> decode;
  std::function<uint32_t(StampJob&)> encode;
  // The decoder takes the access units the time-code thread feeds (JobThreads).
  bool feedsAccessUnits = false;
};

// The back ends built in: software first, then the hardware in the order it is preferred when
// the user names no vendor.
std::span<const BackEnd> BuiltInBackEnds();

struct BackEndChoice {
  const BackEnd* decoder = nullptr;
  const BackEnd* encoder = nullptr;
  // One line for the log when the wish could not be met as asked; empty when it was.
  std::string note;
};

// What a row's probe answered (kGpuDecode, kGpuEncode bits; 0 = not found).
using ProbeAnswer = std::function<int(const BackEnd&)>;

// Meets `wish` with the rows of `table` (software first) as far as their probes allow.
BackEndChoice ChooseBackEnds(const BackEndWish& wish, std::span<const BackEnd> table,
                             const ProbeAnswer& answer);
// The same on the built-in table, asking each probe once per process (see StartBackEndProbes).
BackEndChoice ChooseBackEnds(const BackEndWish& wish);

// Starts the built-in probes on threads of their own, so their answers are ready when asked
// for. A probe that gives no answer within a few seconds counts as "not found".
void StartBackEndProbes();

// The built-in probes' cached answers, for what the front ends show (Preferences).
BackEndProbes CachedBackEndProbes();

// A job's thread bodies on the chosen decoder and encoder.
JobThreads JobThreadsFor(const BackEndChoice& choice);

// A job's thread bodies for the wish on this machine; a wish it cannot meet is written to `log`
// once, as a warning of the module "hardware".
JobThreads JobThreadsFor(const BackEndWish& wish, const Log& log = {});

}  // namespace quarvix
