// Media SDK status codes as log text (name and number, for debug lines) and in words (for the
// line a user reads), and the record of the step where a pipeline failed.
#pragma once

#include <mfxdefs.h>

#include <string>

namespace quarvix {

// "MFX_ERR_DEVICE_LOST (-13)"; an unknown code as "Media SDK status 1234".
std::string MfxStatusText(mfxStatus status);
// "the Intel graphics device was lost; restart the computer to use it again", ...
std::string MfxStatusWords(mfxStatus status);

// The first step of a pipeline that failed: the Media SDK call or our own step, and the status
// it gave. Empty while nothing failed.
struct MfxFailure {
  std::string step;
  mfxStatus status = MFX_ERR_NONE;

  bool empty() const { return step.empty(); }
  // What went wrong in words, for the user's line: what the status means where the runtime
  // answered a call, else our own step ("growing the input buffer failed").
  std::string Text() const;
  // "MFXVideoDECODE_Init answered MFX_ERR_UNSUPPORTED (-3)", for the debug line beside it.
  std::string Detail() const;
};

}  // namespace quarvix
