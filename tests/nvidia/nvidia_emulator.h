// The NVIDIA driver emulator (tests/emulators/nvidia) held open by a test, so that its state
// lives on while the code under test loads and unloads the libraries: its configuration, its
// live objects and the breaches of the driver API it saw.
#pragma once

#include <string>

#include "nvidia/nvidia_library_paths.h"
#include "platform/shared_library.h"

namespace quarvix::test {

class NvidiaEmulator {
 public:
  // Opens the emulator and sets the configuration to `config` (see emulator.h).
  explicit NvidiaEmulator(const std::string& config = "");
  ~NvidiaEmulator();

  // The QUARVIX_NV_EMULATOR text; also clears the breaches seen so far.
  void Configure(const std::string& config);
  // A counter or a kind of live object ("live" for all of them, "violations"); -1 for a name
  // the emulator does not keep.
  int Counter(const char* name) const;
  // What is still live and every breach, for a failure message.
  std::string Report() const;

  // The three emulated libraries by path.
  static NvidiaLibraryPaths Paths();
  static std::string Folder();
  // The emulated NVDEC without the video source.
  static std::string NvdecWithoutSource();

 private:
  SharedLibrary cuda_;
};

}  // namespace quarvix::test
