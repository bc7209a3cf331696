// The Media SDK dispatcher (libmfx) loaded at run time into a table of entry points, so the
// program runs on machines without it and tests can put a stand-in in its place.
#pragma once

#include <mfxvideo.h>

#include <string>

#include "platform/shared_library.h"

namespace quarvix {

inline constexpr const char* kMfxDispatcherName = "libmfx.so.1";

struct MfxFunctions {
  decltype(MFXInit)* init = nullptr;
  decltype(MFXClose)* close = nullptr;
  decltype(MFXQueryIMPL)* queryImpl = nullptr;
};

class MfxDispatcher {
 public:
  // Opens `library` (a path or a file name) and resolves every entry point of the table.
  // MFX_ERR_NONE, or MFX_ERR_UNSUPPORTED (the dispatcher's own answer when it finds no
  // implementation) when the library cannot be opened or lacks one of them.
  mfxStatus Load(const std::string& library);

  bool IsLoaded() const { return library_.IsOpen(); }
  const MfxFunctions& functions() const { return functions_; }

 private:
  SharedLibrary library_;
  MfxFunctions functions_;
};

}  // namespace quarvix
