// The emulated CUDA driver (libcuda.so.1): devices, contexts and their per-thread stacks, host
// memory, and the emulator's shared state and controls (see emulator.h).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator.h"
#include "nvidia/cuda_driver.h"
#include "nvidia/nvidia_status.h"

namespace nvemu {
namespace {

using quarvix::kCudaErrorInvalidContext;
using quarvix::kCudaErrorInvalidDevice;
using quarvix::kCudaErrorInvalidValue;
using quarvix::kCudaErrorLaunchFailed;
using quarvix::kCudaErrorNoDevice;
using quarvix::kCudaErrorNotInitialized;
using quarvix::kCudaErrorSystemDriverMismatch;

// Turns a numeric status from nvidia_status.h into the driver's CUresult type.
CUresult Error(int code) {
  return static_cast<CUresult>(code);
}

// What a CUcontext handle points to: the handle is this object's address, and State::contexts
// holds every live one.
struct Context {
  CUdevice device = 0;
};

// Every call counter and kind of live object the emulator keeps. A name outside these is a
// test's typo, answered with -1 rather than a count of 0 that would pass.
constexpr const char* kCounters[] = {"cuInit", "busyAnswers", "devicesLost", "cuvidDecodePicture",
                                     "nvEncEncodePicture"};
// Every kind starts at 0, and NvEmuReport lists any kind whose count is not 0 as still live.
constexpr const char* kLiveKinds[] = {"contexts",     "hostBuffers",      "ctxLocks", "parsers",
                                      "decoders",     "mappedFrames",     "sources",  "sessions",
                                      "inputBuffers", "bitstreamBuffers", "events"};

// All shared emulator state, guarded by mutex. configured turns true on the first Configured() or
// NvEmuConfigure; fired holds the one-shot faults already triggered; deviceMemory maps each mapped
// frame's base address to its length for cuMemcpyDtoH's bounds check.
struct State {
  State();
  std::mutex mutex;
  std::string countsFile;
  bool configured = false;
  Config config;
  // Busy answers still to give; reset to config.busyCalls on every configuration.
  int busyLeft = 0;
  std::set<std::string> fired;
  bool initialized = false;
  // Set by LoseDevice and cleared only when the last live context is destroyed.
  bool lost = false;
  std::map<std::string, int> live;
  std::map<std::string, int> counts;
  std::vector<std::string> violations;
  std::set<Context*> contexts;
  std::map<const void*, size_t> deviceMemory;
  std::set<void*> hostMemory;
};

// For a test whose code under test runs in a child process, the file QUARVIX_NV_EMULATOR_COUNTS
// names when the driver is loaded gets the counters, one "name value" line each, rewritten
// whenever one changes. A process that loads the driver again carries on from the counts there.
State::State() {
  // Every known name starts at 0, so StandInCounter can tell a kept name, found in a map, from an
  // unknown one answered with -1.
  for (const char* name : kCounters) counts[name] = 0;
  for (const char* kind : kLiveKinds) live[kind] = 0;
  if (const char* path = std::getenv("QUARVIX_NV_EMULATOR_COUNTS")) countsFile = path;
  // Without the variable the counts live only in memory and WriteCounts does nothing.
  if (countsFile.empty()) return;
  std::ifstream in(countsFile);
  std::string name;
  int value = 0;
  // Names the file holds that are not in kCounters are ignored, so a stale file cannot add keys;
  // reading stops at the first line that is not a name followed by an integer.
  while (in >> name >> value)
    if (counts.count(name)) counts[name] = value;
}

// Under the lock.
void WriteCounts(const State& s) {
  if (s.countsFile.empty()) return;
  // Truncating rewrites the whole file each time, so it always holds one line per counter, in the
  // map's sorted order.
  std::ofstream out(s.countsFile, std::ios::trunc);
  for (const auto& [name, value] : s.counts) out << name << ' ' << value << '\n';
}

// The emulated NVDEC and NVENC libraries link against this one, so it outlives them.
State& state() {
  // A function-local static is built on first use, so the counts file is read when the first
  // emulated call arrives.
  static State s;
  return s;
}

// Each thread's stack of current contexts, the back being the current one; only its own thread
// touches it, so it needs no lock.
thread_local std::vector<CUcontext> contextStack;

// Later items override earlier ones and unknown names are ignored. Example:
// "devices:7.5+6.1,busy:2" gives devices {(7,5),(6,1)} and busyCalls 2, with every other field at
// its default.
Config Parse(const std::string& text) {
  Config c;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    // Empty items, as from a trailing or doubled comma, are skipped.
    if (item.empty()) continue;
    const size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    // An item without a colon has an empty value, which atoi turns into 0.
    const std::string value = colon == std::string::npos ? "" : item.substr(colon + 1);
    const int number = std::atoi(value.c_str());
    if (name == "devices") {
      // Clearing first makes "devices:" mean no GPUs instead of the default one.
      c.devices.clear();
      std::stringstream list(value);
      std::string device;
      while (std::getline(list, device, '+')) {
        const size_t dot = device.find('.');
        // A device written without a dot is dropped from the list.
        if (dot == std::string::npos) continue;
        c.devices.emplace_back(std::atoi(device.substr(0, dot).c_str()),
                               std::atoi(device.substr(dot + 1).c_str()));
      }
    } else if (name == "cuinit-fails") {
      c.cuInitFails = true;
    } else if (name == "session-refused") {
      c.sessionRefused = true;
    } else if (name == "sessions") {
      c.sessionLimit = number;
    } else if (name == "decoder-refused") {
      c.decoderRefused = true;
    } else if (name == "busy") {
      c.busyCalls = number;
    } else if (name == "bitstream") {
      c.bitstreamBytes = static_cast<size_t>(number);
    } else if (name == "decode-lost") {
      c.decodeLostAt = number;
    } else if (name == "encode-lost") {
      c.encodeLostAt = number;
    } else if (name == "map-fails") {
      c.mapFailsAt = number;
    } else if (name == "async") {
      c.async = true;
    } else if (name == "late-events") {
      c.lateEventsMs = number;
    } else if (name == "no-bframes") {
      c.noBFrames = true;
    }
  }
  return c;
}

// Under the lock.
void ConfigureLocked(State& s, const std::string& text) {
  s.config = Parse(text);
  // Reconfiguring restarts the busy budget and rearms every one-shot fault, but leaves counters,
  // live objects, violations and the lost flag as they are.
  s.busyLeft = s.config.busyCalls;
  s.fired.clear();
  s.configured = true;
}

// The caller holds the lock. The environment is read only while nothing has configured the
// emulator, so an NvEmuConfigure before the first driver call takes precedence over
// QUARVIX_NV_EMULATOR.
State& Configured() {
  State& s = state();
  if (!s.configured) {
    const char* text = std::getenv("QUARVIX_NV_EMULATOR");
    ConfigureLocked(s, text ? text : "");
  }
  return s;
}

// Device ordinals are indices into config.devices: with devices:7.5+6.1 only 0 and 1 are valid,
// and with "devices:" none is.
bool ValidDevice(const State& s, CUdevice device) {
  return device >= 0 && static_cast<size_t>(device) < s.config.devices.size();
}

}  // namespace

// Returns a copy, so callers can read it after the lock is released.
Config CurrentConfig() {
  std::lock_guard lock(state().mutex);
  return Configured().config;
}

bool TakeBusyAnswer() {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  // Once the budget is spent every later call gets false until the next configuration.
  if (s.busyLeft <= 0) return false;
  --s.busyLeft;
  ++s.counts["busyAnswers"];
  WriteCounts(s);
  return true;
}

bool FireOnce(const char* which) {
  std::lock_guard lock(state().mutex);
  // insert reports a new element only the first time, so this is true once per name per
  // configuration.
  return Configured().fired.insert(which).second;
}

void Live(const char* kind, int delta) {
  std::lock_guard lock(state().mutex);
  // A kind not yet in the map is created at 0 before the delta is added.
  state().live[kind] += delta;
}

void Count(const char* name) {
  std::lock_guard lock(state().mutex);
  ++state().counts[name];
  WriteCounts(state());
}

void Violation(const std::string& text) {
  std::lock_guard lock(state().mutex);
  state().violations.push_back(text);
}

bool DeviceLost() {
  std::lock_guard lock(state().mutex);
  return state().lost;
}

void LoseDevice() {
  std::lock_guard lock(state().mutex);
  state().lost = true;
  // Each call counts a loss, even when the device is already lost.
  ++state().counts["devicesLost"];
  WriteCounts(state());
}

bool IsLiveContext(CUcontext context) {
  std::lock_guard lock(state().mutex);
  return state().contexts.count(reinterpret_cast<Context*>(context)) != 0;
}

// No lock is needed: the stack is thread_local.
CUcontext CurrentContext() {
  return contextStack.empty() ? nullptr : contextStack.back();
}

void AddDeviceMemory(const void* base, size_t bytes) {
  std::lock_guard lock(state().mutex);
  // Keyed by base address, so cuMemcpyDtoH can find the block that starts at or below a source
  // pointer.
  state().deviceMemory[base] = bytes;
}

void RemoveDeviceMemory(const void* base) {
  std::lock_guard lock(state().mutex);
  state().deviceMemory.erase(base);
}

}  // namespace nvemu

using namespace nvemu;

extern "C" {

// Declared through the loader's types, so a definition with another signature fails to build.
tcuInit cuInit;
quarvix::CuDriverGetVersionFn cuDriverGetVersion;
tcuDeviceGetCount cuDeviceGetCount;
tcuDeviceGet cuDeviceGet;
tcuDeviceGetName cuDeviceGetName;
tcuDeviceComputeCapability cuDeviceComputeCapability;
tcuDeviceGetAttribute cuDeviceGetAttribute;
tcuCtxCreate_v2 cuCtxCreate_v2;
tcuCtxDestroy_v2 cuCtxDestroy_v2;
tcuCtxPushCurrent_v2 cuCtxPushCurrent_v2;
tcuCtxPopCurrent_v2 cuCtxPopCurrent_v2;
quarvix::CuMemAllocHostFn cuMemAllocHost_v2;
tcuMemcpyDtoH_v2 cuMemcpyDtoH_v2;
quarvix::CuMemFreeHostFn cuMemFreeHost;

// Controls for tests: the configuration text (as QUARVIX_NV_EMULATOR), which also clears the
// fired faults; counters and live objects by name ("live" sums every kind, "violations" counts
// the breaches, -1 for a name the emulator does not keep); and the breaches' texts.
void NvEmuConfigure(const char* text) {
  std::lock_guard lock(state().mutex);
  // A null text configures like an empty one: defaults throughout.
  ConfigureLocked(state(), text ? text : "");
}

int StandInCounter(const char* name) {
  std::lock_guard lock(state().mutex);
  State& s = state();
  const std::string_view what(name);
  if (what == "live") {
    int sum = 0;
    // "live" sums every kind, so a test can assert that nothing at all is left open with one call.
    for (const auto& [kind, count] : s.live) sum += count;
    return sum;
  }
  if (what == "violations") return static_cast<int>(s.violations.size());
  // A name in neither map gives -1.
  if (auto it = s.live.find(name); it != s.live.end()) return it->second;
  if (auto it = s.counts.find(name); it != s.counts.end()) return it->second;
  return -1;
}

// What is live now, and every breach, one per line.
const char* NvEmuReport() {
  // The returned pointer stays valid until the next call, which rebuilds this static string.
  static std::string text;
  std::lock_guard lock(state().mutex);
  State& s = state();
  text.clear();
  // Only kinds with a nonzero count are listed, so an empty report means nothing is live and
  // nothing was breached.
  for (const auto& [kind, count] : s.live)
    if (count != 0) text += "live " + kind + ": " + std::to_string(count) + "\n";
  for (const std::string& v : s.violations) text += "violation: " + v + "\n";
  return text.c_str();
}

void NvEmuClearViolations() {
  std::lock_guard lock(state().mutex);
  state().violations.clear();
}

CUresult cuInit(unsigned int flags) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  // Counted before any check, so failing calls count as well.
  ++s.counts["cuInit"];
  WriteCounts(s);
  // The checks run in this order: with cuinit-fails and no devices configured, the caller sees the
  // driver mismatch.
  if (flags != 0) return Error(kCudaErrorInvalidValue);
  if (s.config.cuInitFails) return Error(kCudaErrorSystemDriverMismatch);
  if (s.config.devices.empty()) return Error(kCudaErrorNoDevice);
  // Every device and context query needs this flag; nothing in this file clears it again.
  s.initialized = true;
  return CUDA_SUCCESS;
}

CUresult cuDriverGetVersion(int* version) {
  if (!version) return Error(kCudaErrorInvalidValue);
  *version = 11040;
  return CUDA_SUCCESS;
}

// Needs the state lock held; makes the enclosing function return CUDA_ERROR_NOT_INITIALIZED until
// cuInit has succeeded once.
#define NVEMU_REQUIRE_INIT(s)                                     \
  do {                                                            \
    if (!(s).initialized) return Error(kCudaErrorNotInitialized); \
  } while (0)

CUresult cuDeviceGetCount(int* count) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  NVEMU_REQUIRE_INIT(s);
  if (!count) return Error(kCudaErrorInvalidValue);
  *count = static_cast<int>(s.config.devices.size());
  return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  NVEMU_REQUIRE_INIT(s);
  if (!device) return Error(kCudaErrorInvalidValue);
  if (!ValidDevice(s, ordinal)) return Error(kCudaErrorInvalidDevice);
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int length, CUdevice device) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  NVEMU_REQUIRE_INIT(s);
  if (!ValidDevice(s, device)) return Error(kCudaErrorInvalidDevice);
  if (!name || length < 1) return Error(kCudaErrorInvalidValue);
  const auto [major, minor] = s.config.devices[static_cast<size_t>(device)];
  const std::string text = "Emulated GPU " + std::to_string(major) + "." + std::to_string(minor);
  // Copies at most length-1 characters and then terminates, so a short buffer gets a cut name;
  // device 7.5 is named "Emulated GPU 7.5", and a buffer of 8 bytes gets "Emulate".
  std::strncpy(name, text.c_str(), static_cast<size_t>(length) - 1);
  name[length - 1] = '\0';
  return CUDA_SUCCESS;
}

CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice device) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  NVEMU_REQUIRE_INIT(s);
  if (!ValidDevice(s, device)) return Error(kCudaErrorInvalidDevice);
  if (!major || !minor) return Error(kCudaErrorInvalidValue);
  *major = s.config.devices[static_cast<size_t>(device)].first;
  *minor = s.config.devices[static_cast<size_t>(device)].second;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice device) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  NVEMU_REQUIRE_INIT(s);
  if (!ValidDevice(s, device)) return Error(kCudaErrorInvalidDevice);
  if (!value) return Error(kCudaErrorInvalidValue);
  // Only these two attributes are answered; any other attribute is an invalid value.
  switch (attribute) {
    case CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT:
      *value = 20;
      return CUDA_SUCCESS;
    case CU_DEVICE_ATTRIBUTE_CLOCK_RATE:
      *value = 1600000;
      return CUDA_SUCCESS;
    default:
      return Error(kCudaErrorInvalidValue);
  }
}

CUresult cuCtxCreate_v2(CUcontext* context, unsigned int flags, CUdevice device) {
  std::lock_guard lock(state().mutex);
  State& s = Configured();
  NVEMU_REQUIRE_INIT(s);
  if (!context) return Error(kCudaErrorInvalidValue);
  if (!ValidDevice(s, device)) return Error(kCudaErrorInvalidDevice);
  // Flags with any bit outside the accepted mask are refused.
  if (flags & ~0x1Fu) return Error(kCudaErrorInvalidValue);
  // A lost device refuses new contexts until its last live context is destroyed.
  if (s.lost) return Error(kCudaErrorLaunchFailed);
  // The Context's address becomes the handle; only cuCtxDestroy_v2 frees it.
  auto* created = new Context{device};
  s.contexts.insert(created);
  ++s.live["contexts"];
  *context = reinterpret_cast<CUcontext>(created);
  // A new context is current on the creating thread.
  contextStack.push_back(*context);
  return CUDA_SUCCESS;
}

CUresult cuCtxDestroy_v2(CUcontext context) {
  std::lock_guard lock(state().mutex);
  // Uses state() with no initialisation or lost-device check, so destroying works on a lost
  // device, which is how it recovers.
  State& s = state();
  auto* c = reinterpret_cast<Context*>(context);
  // Erasing from the registry before deleting means a stale or foreign handle is recorded and
  // refused rather than deleted.
  if (!s.contexts.erase(c)) {
    s.violations.push_back("cuCtxDestroy of a context that is not live");
    return Error(kCudaErrorInvalidContext);
  }
  --s.live["contexts"];
  delete c;
  // Destroying a context takes it off the calling thread's stack.
  for (auto it = contextStack.begin(); it != contextStack.end();)
    it = *it == context ? contextStack.erase(it) : it + 1;
  // The GPU recovers once everybody has let go of it.
  if (s.contexts.empty()) s.lost = false;
  return CUDA_SUCCESS;
}

CUresult cuCtxPushCurrent_v2(CUcontext context) {
  std::lock_guard lock(state().mutex);
  // Only live contexts may be pushed; the same context may sit on the stack more than once.
  if (!state().contexts.count(reinterpret_cast<Context*>(context))) {
    state().violations.push_back("cuCtxPushCurrent of a context that is not live");
    return Error(kCudaErrorInvalidContext);
  }
  contextStack.push_back(context);
  return CUDA_SUCCESS;
}

CUresult cuCtxPopCurrent_v2(CUcontext* context) {
  if (contextStack.empty()) {
    Violation("cuCtxPopCurrent with no context current on the thread");
    return Error(kCudaErrorInvalidContext);
  }
  // The popped context is handed back only when the caller gives somewhere to put it.
  if (context) *context = contextStack.back();
  contextStack.pop_back();
  return CUDA_SUCCESS;
}

CUresult cuMemAllocHost_v2(void** pointer, size_t bytes) {
  // A null pointer or zero size is refused before the context check, so neither is recorded as a
  // breach.
  if (!pointer || bytes == 0) return Error(kCudaErrorInvalidValue);
  if (!CurrentContext()) {
    Violation("cuMemAllocHost with no context current on the thread");
    return Error(kCudaErrorInvalidContext);
  }
  if (DeviceLost()) return Error(kCudaErrorLaunchFailed);
  void* memory = std::malloc(bytes);
  if (!memory) return Error(quarvix::kCudaErrorOutOfMemory);
  // Taken only now: Violation and DeviceLost lock the same std::mutex, and locking it again on a
  // thread that holds it is undefined.
  std::lock_guard lock(state().mutex);
  state().hostMemory.insert(memory);
  ++state().live["hostBuffers"];
  *pointer = memory;
  return CUDA_SUCCESS;
}

CUresult cuMemFreeHost(void* pointer) {
  if (!CurrentContext()) {
    Violation("cuMemFreeHost with no context current on the thread");
    return Error(kCudaErrorInvalidContext);
  }
  std::lock_guard lock(state().mutex);
  // Only pointers this library handed out are freed; anything else is recorded and left alone.
  if (!state().hostMemory.erase(pointer)) {
    state().violations.push_back("cuMemFreeHost of memory cuMemAllocHost did not give");
    return Error(kCudaErrorInvalidValue);
  }
  --state().live["hostBuffers"];
  std::free(pointer);
  return CUDA_SUCCESS;
}

CUresult cuMemcpyDtoH_v2(void* destination, CUdeviceptr source, size_t bytes) {
  if (!CurrentContext()) {
    Violation("cuMemcpyDtoH with no context current on the thread");
    return Error(kCudaErrorInvalidContext);
  }
  if (DeviceLost()) return Error(kCudaErrorLaunchFailed);
  const auto* from = reinterpret_cast<const uint8_t*>(source);
  std::lock_guard lock(state().mutex);
  const auto& memory = state().deviceMemory;
  // upper_bound gives the first block starting above the source, so the block before it is the
  // only one that can contain it. Example: blocks at 1000 (600 bytes) and 5000; 200 bytes from
  // 1500 pick the block at 1000 and fail, as 1700 > 1600.
  auto it = memory.upper_bound(from);
  // No block starts at or below the source, so it lies before every mapped frame.
  if (it == memory.begin()) {
    state().violations.push_back("cuMemcpyDtoH from memory that is not a mapped frame");
    return Error(kCudaErrorInvalidValue);
  }
  --it;
  const auto* base = static_cast<const uint8_t*>(it->first);
  // The whole range must end inside one block, so a read that starts in one frame and runs on into
  // the next is refused too.
  if (from < base || from + bytes > base + it->second) {
    state().violations.push_back("cuMemcpyDtoH of " + std::to_string(bytes) +
                                 " bytes reads past the mapped frame of " +
                                 std::to_string(it->second) + " bytes");
    return Error(kCudaErrorInvalidValue);
  }
  std::memcpy(destination, from, bytes);
  return CUDA_SUCCESS;
}

}  // extern "C"
