/*
 * Opens the emulator's libmfx.so.1 from the build folder and reaches its configuration, counters
 * and report through functions looked up by name. Each of these answers neutrally when the library
 * or the function is absent.
 */
#include "mfx_emulator.h"

#include <gtest/gtest.h>

namespace quarvix::test {

MfxEmulator::MfxEmulator(const std::string& config) {
  if (!library_.Open(Folder() + "/libmfx.so.1"))
    ADD_FAILURE() << "the emulator is not built in " << Folder();
  Configure(config);
}

MfxEmulator::~MfxEmulator() {
  Configure("");
}

void MfxEmulator::Configure(const std::string& config) {
  if (auto* configure = library_.Function<void(const char*)>("MfxEmuConfigure"))
    configure(config.c_str());
}

int MfxEmulator::Counter(const char* name) const {
  auto* counter = library_.Function<int(const char*)>("MfxEmuCounter");
  // -1 means the counter function was not found, which keeps it apart from a real count of zero.
  return counter ? counter(name) : -1;
}

std::string MfxEmulator::Report() const {
  auto* report = library_.Function<const char*()>("MfxEmuReport");
  return report ? report() : "no emulator";
}

std::string MfxEmulator::Folder() {
  return MFX_EMULATOR_DIR;
}

}  // namespace quarvix::test
