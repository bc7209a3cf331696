// Whether Intel QuickSync can be offered: a hardware Media SDK session opens.
#pragma once

#include <string>

namespace quarvix {

// MFXInit with MFX_IMPL_HARDWARE and at least API 1.4 through the dispatcher at `library` (a
// path or a file name) succeeds; the session is closed at once. Probes afresh.
bool ProbeQuickSyncFrom(const std::string& library);

// ProbeQuickSyncFrom for the installed dispatcher, kept for the process once it is true.
bool ProbeQuickSync();

}  // namespace quarvix
