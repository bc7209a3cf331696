// The emulator's configuration, counters and recorded violations, and the entry points a test
// reaches them by.
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator.h"

namespace mfxemu {
namespace {

// Every call counter and kind of live object the emulator keeps. A name outside these is a
// test's typo, answered with -1 rather than a count of 0 that would pass.
constexpr const char* kCounters[] = {"MFXInit",          "busy",
                                     "incompatible",     "param-changed",
                                     "DecodeFrameAsync", "EncodeFrameAsync",
                                     "picturesDecoded",  "picturesEncoded",
                                     "notEnoughBuffer"};
constexpr const char* kLiveKinds[] = {"sessions", "decoders", "encoders", "surfaces", "syncpoints"};

struct State {
  State();
  std::mutex mutex;
  Config config;
  int decodeBusy = 0;
  int encodeBusy = 0;
  std::map<std::string, int> live;
  std::map<std::string, int> counts;
  std::vector<std::string> violations;
  std::string countsFile;
};

// For a test whose code under test runs in a child process, the file QUARVIX_MFX_EMULATOR_COUNTS
// names when the runtime is loaded gets the counters, one "name value" line each, rewritten
// whenever one changes. A process that loads the runtime again carries on from the counts there.
State::State() {
  for (const char* name : kCounters) counts[name] = 0;
  for (const char* kind : kLiveKinds) live[kind] = 0;
  if (const char* path = std::getenv("QUARVIX_MFX_EMULATOR_COUNTS")) countsFile = path;
  if (countsFile.empty()) return;
  std::ifstream in(countsFile);
  std::string name;
  int value = 0;
  while (in >> name >> value)
    if (counts.count(name)) counts[name] = value;
}

// Under the lock.
void WriteCounts(const State& s) {
  if (s.countsFile.empty()) return;
  std::ofstream out(s.countsFile, std::ios::trunc);
  for (const auto& [name, value] : s.counts) out << name << ' ' << value << '\n';
}

State& Shared() {
  static State* state = new State;  // outlives every session, whatever the unload order
  return *state;
}

int Number(const std::string& text) {
  return text.empty() ? 0 : std::atoi(text.c_str());
}

void Apply(const std::string& text) {
  State& s = Shared();
  s.config = Config{};
  s.decodeBusy = 0;
  s.encodeBusy = 0;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    const size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : item.substr(colon + 1);
    Config& c = s.config;
    if (name == "session-refused") c.sessionRefusedFrom = Number(value);
    if (name == "init-unsupported" && value == "decode") c.decodeInitUnsupported = true;
    if (name == "init-unsupported" && value == "encode") c.encodeInitUnsupported = true;
    if (name == "decode-busy") s.decodeBusy = Number(value);
    if (name == "encode-busy") s.encodeBusy = Number(value);
    if (name == "small-buffer") c.smallBufferAt = Number(value);
    if (name == "decode-lost") c.decodeLostAt = Number(value);
    if (name == "encode-lost") c.encodeLostAt = Number(value);
    if (name == "decode-no-surface") c.decodeNoSurfaceFrom = Number(value);
    if (name == "encode-no-surface") c.encodeNoSurfaceFrom = Number(value);
    if (name == "decode-sync-timeout") c.decodeHangAt = Number(value);
    if (name == "encode-sync-timeout") c.encodeHangAt = Number(value);
    if (name == "delay") c.delayMs = Number(value);
  }
}

struct FromEnvironment {
  FromEnvironment() {
    if (const char* text = std::getenv("QUARVIX_MFX_EMULATOR")) {
      std::lock_guard lock(Shared().mutex);
      Apply(text);
    }
  }
} fromEnvironment;

}  // namespace

Config CurrentConfig() {
  std::lock_guard lock(Shared().mutex);
  return Shared().config;
}

bool FireOnce(int Config::*fault, int index) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int& at = s.config.*fault;
  if (at < 0 || index < at) return false;
  at = -1;
  return true;
}

bool TakeBusyAnswer(bool decode) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int& left = decode ? s.decodeBusy : s.encodeBusy;
  if (left <= 0) return false;
  --left;
  ++s.counts["busy"];
  WriteCounts(s);
  return true;
}

void Live(const char* kind, int delta) {
  std::lock_guard lock(Shared().mutex);
  Shared().live[kind] += delta;
}

void Count(const char* name) {
  std::lock_guard lock(Shared().mutex);
  ++Shared().counts[name];
  WriteCounts(Shared());
}

void Violation(const std::string& text) {
  std::lock_guard lock(Shared().mutex);
  Shared().violations.push_back(text);
}

void HoldSurface(mfxFrameSurface1& surface) {
  std::atomic_ref<mfxU16>(surface.Data.Locked).fetch_add(1, std::memory_order_acq_rel);
  Live("surfaces", 1);
}

void LetGoOfSurface(mfxFrameSurface1& surface) {
  Live("surfaces", -1);
  // Release: whoever sees the counter drop may write the surface, after everything done here.
  std::atomic_ref<mfxU16>(surface.Data.Locked).fetch_sub(1, std::memory_order_acq_rel);
}

uint16_t LockedCount(mfxFrameSurface1& surface) {
  return std::atomic_ref<mfxU16>(surface.Data.Locked).load(std::memory_order_acquire);
}

}  // namespace mfxemu

using namespace mfxemu;

extern "C" {

// Replaces the configuration (see emulator.h) and clears the violations.
void MfxEmuConfigure(const char* text) {
  std::lock_guard lock(Shared().mutex);
  Apply(text ? text : "");
  Shared().violations.clear();
}

// A live count ("sessions", "decoders", "encoders", "surfaces", "syncpoints"; "live" for their
// sum), a call counter ("MFXInit", "busy", "incompatible", "param-changed", ...), or
// "violations"; -1 for a name the emulator does not keep.
int MfxEmuCounter(const char* name) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  const std::string what(name ? name : "");
  if (what == "violations") return static_cast<int>(s.violations.size());
  if (what == "live") {
    int sum = 0;
    for (const auto& [kind, count] : s.live) sum += count;
    return sum;
  }
  if (const auto it = s.live.find(what); it != s.live.end()) return it->second;
  if (const auto it = s.counts.find(what); it != s.counts.end()) return it->second;
  return -1;
}

// What is still live and every violation, one per line.
const char* MfxEmuReport() {
  static thread_local std::string text;
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  text.clear();
  for (const auto& [kind, count] : s.live)
    if (count != 0) text += "live " + kind + ": " + std::to_string(count) + "\n";
  for (const std::string& v : s.violations) text += "violation: " + v + "\n";
  return text.c_str();
}

}  // extern "C"
