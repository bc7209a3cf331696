// Where the QuickSync back end finds the Media SDK and how long it waits for the device.
#pragma once

#include <chrono>
#include <string>

#include "quicksync/mfx_dispatcher.h"

namespace quarvix {

struct QuickSyncOptions {
  // The dispatcher: a path, or a name the dynamic loader searches for.
  std::string library = kMfxDispatcherName;
  // How long one decoded or encoded picture may take on the device; a device that does not
  // finish it in that time is taken for hung and the file fails.
  std::chrono::milliseconds decodeSyncWait{60000};
  std::chrono::milliseconds encodeSyncWait{250000};
  // How long the Media SDK may hold every surface of a component before the file fails.
  std::chrono::milliseconds surfaceWait{250000};
};

}  // namespace quarvix
