// The NVDEC library (libnvcuvid) loaded at run time into a table of entry points.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <string>

#include "nvidia/cuda_driver.h"
#include "nvidia/driver_diagnostics.h"
#include "platform/log.h"
#include "platform/shared_library.h"

namespace quarvix {

struct NvdecFunctions {
  tcuvidCtxLockCreate* cuvidCtxLockCreate = nullptr;
  tcuvidCtxLockDestroy* cuvidCtxLockDestroy = nullptr;
  tcuvidCreateVideoParser* cuvidCreateVideoParser = nullptr;
  tcuvidParseVideoData* cuvidParseVideoData = nullptr;
  tcuvidDestroyVideoParser* cuvidDestroyVideoParser = nullptr;
  tcuvidCreateDecoder* cuvidCreateDecoder = nullptr;
  tcuvidDecodePicture* cuvidDecodePicture = nullptr;
  tcuvidDestroyDecoder* cuvidDestroyDecoder = nullptr;
  tcuvidMapVideoFrame64* cuvidMapVideoFrame64 = nullptr;
  tcuvidUnmapVideoFrame64* cuvidUnmapVideoFrame64 = nullptr;
};

class NvdecDriver {
 public:
  // Opens `library` (a path or a file name) and resolves the entry points in order. 0 when all
  // are there; kDriverLibraryMissing (999) when the library cannot be opened or an entry point
  // is missing (the first missing one is reported on a debug line and the library closed again).
  // The driver's own video source is not used (its maker deprecated it): the job's demultiplexer
  // feeds the parser, so a driver without it serves as well.
  int Load(const std::string& library, const Log& log = {});

  bool IsLoaded() const { return library_.IsOpen(); }
  const NvdecFunctions& functions() const { return functions_; }

 private:
  SharedLibrary library_;
  NvdecFunctions functions_;
};

}  // namespace quarvix
