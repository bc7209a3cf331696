// Whether Intel QuickSync can be offered: a hardware Media SDK session opens.
#pragma once

#include <string>

#include "platform/hardware_caps.h"

namespace quarvix {

// MFXInit with MFX_IMPL_HARDWARE and at least API 1.4 through the dispatcher at `library` (a
// path or a file name) succeeds; the session is closed at once. Probes afresh: caps
// kGpuDecode | kGpuEncode with the runtime's API version and the dispatcher's path, or 0 with
// why nothing was found. The back-end table keeps the answer (TimedProbe).
DeviceFinding ProbeQuickSyncDevice(const std::string& library);

// Whether ProbeQuickSyncDevice finds a session.
bool ProbeQuickSyncFrom(const std::string& library);

}  // namespace quarvix
