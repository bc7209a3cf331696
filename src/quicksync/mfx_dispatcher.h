// The Media SDK dispatcher (libmfx) loaded at run time into a table of entry points, so the
// program runs on machines without it and tests can put a stand-in in its place. Nothing else
// in the program calls the Media SDK.
#pragma once

#include <mfxvideo.h>

#include <string>

#include "platform/shared_library.h"

namespace quarvix {

inline constexpr const char* kMfxDispatcherName = "libmfx.so.1";

struct MfxFunctions {
  // The session: what the availability probe needs.
  decltype(MFXInit)* init = nullptr;
  decltype(MFXClose)* close = nullptr;
  decltype(MFXQueryIMPL)* queryImpl = nullptr;
  // What the pipelines need besides.
  decltype(MFXQueryVersion)* queryVersion = nullptr;
  decltype(MFXVideoCORE_SyncOperation)* syncOperation = nullptr;
  decltype(MFXVideoDECODE_DecodeHeader)* decodeHeader = nullptr;
  decltype(MFXVideoDECODE_Query)* decodeQuery = nullptr;
  decltype(MFXVideoDECODE_QueryIOSurf)* decodeQueryIOSurf = nullptr;
  decltype(MFXVideoDECODE_Init)* decodeInit = nullptr;
  decltype(MFXVideoDECODE_Close)* decodeClose = nullptr;
  decltype(MFXVideoDECODE_DecodeFrameAsync)* decodeFrameAsync = nullptr;
  decltype(MFXVideoENCODE_Query)* encodeQuery = nullptr;
  decltype(MFXVideoENCODE_QueryIOSurf)* encodeQueryIOSurf = nullptr;
  decltype(MFXVideoENCODE_Init)* encodeInit = nullptr;
  decltype(MFXVideoENCODE_Close)* encodeClose = nullptr;
  decltype(MFXVideoENCODE_GetVideoParam)* encodeGetVideoParam = nullptr;
  decltype(MFXVideoENCODE_EncodeFrameAsync)* encodeFrameAsync = nullptr;
};

class MfxDispatcher {
 public:
  // Opens `library` (a path or a file name) and resolves the table. MFX_ERR_NONE, or
  // MFX_ERR_UNSUPPORTED (the dispatcher's own answer when it finds no implementation) when the
  // library cannot be opened or lacks one of the session's entry points.
  mfxStatus Load(const std::string& library);

  bool IsLoaded() const { return library_.IsOpen(); }
  // Whether every entry point of the decode and encode pipelines was found too (a real
  // dispatcher has them all).
  bool HasPipelines() const { return hasPipelines_; }
  const MfxFunctions& functions() const { return functions_; }

 private:
  SharedLibrary library_;
  MfxFunctions functions_;
  bool hasPipelines_ = false;
};

}  // namespace quarvix
