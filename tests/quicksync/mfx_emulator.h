// The Media SDK runtime emulator (tests/emulators/quicksync) as a test sees it: the process runs
// with LD_LIBRARY_PATH=<build>/emulators/quicksync, so the emulator is its libmfx.so.1 and the
// production loader finds it as it finds a user's dispatcher. The test opens it too, to set its
// configuration and read its counters.
#pragma once

#include <string>

#include "platform/shared_library.h"

namespace quarvix::test {

class MfxEmulator {
 public:
  // Opens the emulator and sets the configuration to `config` (see emulator.h).
  explicit MfxEmulator(const std::string& config = "");
  ~MfxEmulator();

  // The QUARVIX_MFX_EMULATOR text; also clears the violations seen so far.
  void Configure(const std::string& config);
  // A live count ("live" for all), a call counter, or "violations".
  int Counter(const char* name) const;
  // What is still live and every violation, for a failure message.
  std::string Report() const;

  static std::string Folder();

 private:
  SharedLibrary library_;
};

}  // namespace quarvix::test
