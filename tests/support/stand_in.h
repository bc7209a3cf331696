// A driver stand-in (tests/emulators) held open by the test, so its counters live on while the
// code under test loads and unloads the same file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/shared_library.h"

namespace quarvix::test {

class StandIn {
 public:
  explicit StandIn(const std::string& path);

  // The stand-in's counter `name`; -1 when the library or the counter is not there.
  int Counter(const char* name) const;

 private:
  SharedLibrary library_;
};

// A counter an emulator in a child process kept in `file` (QUARVIX_NV_EMULATOR_COUNTS,
// QUARVIX_MFX_EMULATOR_COUNTS); -1 when the file or the counter is not there, as when the child
// never loaded the emulator.
int CounterInFile(const std::filesystem::path& file, const std::string& name);

}  // namespace quarvix::test
