// Media SDK status codes as log text, and the record of the step where a pipeline failed.
#pragma once

#include <mfxdefs.h>

#include <string>

namespace quarvix {

// "MFX_ERR_DEVICE_LOST (-13)"; an unknown code as "Media SDK status 1234".
std::string MfxStatusText(mfxStatus status);

// The first step of a pipeline that failed: the Media SDK call or our own step, and the status
// it gave. Empty while nothing failed.
struct MfxFailure {
  std::string step;
  mfxStatus status = MFX_ERR_NONE;

  bool empty() const { return step.empty(); }
  // "MFXVideoDECODE_Init answered MFX_ERR_UNSUPPORTED (-3)".
  std::string Text() const;
};

}  // namespace quarvix
