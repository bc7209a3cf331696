/*
 * Opens the dispatcher in three steps (the file, its session functions, a hardware session) so
 * that a failure names the step where it stopped. Only a session that opened yields GPU decode and
 * encode caps, which are reported with the runtime's API version.
 */
#include "quicksync/probe_quick_sync.h"

#include "quicksync/mfx_dispatcher.h"

namespace quarvix {

DeviceFinding ProbeQuickSyncDevice(const std::string& library) {
  DeviceFinding finding;
  SharedLibrary file;
  if (!file.Open(library)) {
    finding.detail = "no Media SDK dispatcher (" + library + ") was found";
    return finding;
  }
  // Uses the resolved path when the loader reports one, else the name as given.
  const std::string where = file.Path().empty() ? library : file.Path();
  MfxDispatcher dispatcher;
  if (dispatcher.Load(library) != MFX_ERR_NONE) {
    finding.detail = "the Media SDK dispatcher (" + where + ") lacks the session functions";
    return finding;
  }
  mfxVersion version{};
  version.Major = 1;
  version.Minor = 4;
  mfxSession session = nullptr;
  if (dispatcher.functions().init(MFX_IMPL_HARDWARE, &version, &session) != MFX_ERR_NONE) {
    finding.detail = "the Media SDK dispatcher (" + where +
                     ") opens no hardware session of API 1.4 or newer (no Intel graphics, or no "
                     "runtime for it)";
    return finding;
  }
  // Starts as the requested 1.4, so the detail still carries a version when queryVersion is
  // missing.
  mfxVersion runtime = version;
  if (dispatcher.functions().queryVersion) dispatcher.functions().queryVersion(session, &runtime);
  dispatcher.functions().close(session);
  finding.caps = kGpuDecode | kGpuEncode;
  finding.detail = "hardware session, API " + std::to_string(runtime.Major) + "." +
                   std::to_string(runtime.Minor) + ", " + where;
  return finding;
}

bool ProbeQuickSyncFrom(const std::string& library) {
  // Any nonzero caps counts as found.
  return ProbeQuickSyncDevice(library).caps != 0;
}

}  // namespace quarvix
