/*
 * Keeps the emulated libcuda open in cuda_ and reaches the emulator only through functions it
 * exports, looked up by name on each call. When a lookup finds nothing, the call falls back
 * instead of failing: Configure skips that step, Counter returns -1 and Report returns "no
 * emulator". The destructor configures "" so the next test starts from the default setup. Folder,
 * Paths and NvdecWithoutSource build their paths from folders fixed at build time.
 */
#include "nvidia_emulator.h"

#include <gtest/gtest.h>

namespace quarvix::test {

NvidiaEmulator::NvidiaEmulator(const std::string& config) {
  // A failed Open marks the test failed but does not stop construction, so Configure still runs.
  if (!cuda_.Open(Paths().cuda)) ADD_FAILURE() << "the emulator is not built in " << Folder();
  Configure(config);
}

NvidiaEmulator::~NvidiaEmulator() {
  Configure("");
}

void NvidiaEmulator::Configure(const std::string& config) {
  if (auto* configure = cuda_.Function<void(const char*)>("NvEmuConfigure"))
    configure(config.c_str());
  if (auto* clear = cuda_.Function<void()>("NvEmuClearViolations")) clear();
}

int NvidiaEmulator::Counter(const char* name) const {
  auto* counter = cuda_.Function<int(const char*)>("StandInCounter");
  return counter ? counter(name) : -1;
}

std::string NvidiaEmulator::Report() const {
  auto* report = cuda_.Function<const char*()>("NvEmuReport");
  return report ? report() : "no emulator";
}

std::string NvidiaEmulator::Folder() {
  return NV_EMULATOR_DIR;
}

NvidiaLibraryPaths NvidiaEmulator::Paths() {
  return {Folder() + "/libcuda.so.1", Folder() + "/libnvcuvid.so.1",
          Folder() + "/libnvidia-encode.so.1"};
}

std::string NvidiaEmulator::NvdecWithoutSource() {
  return std::string(NV_EMULATOR_WITHOUT_SOURCE_DIR) + "/libnvcuvid.so.1";
}

}  // namespace quarvix::test
