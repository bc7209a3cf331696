/*
 * Loads the NVDEC library and fills NvdecFunctions through a small resolver. The resolver looks up
 * each named entry point in the opened library and stops at the first one missing. Load then keeps
 * either a complete table with the library open, or an empty table with the library closed.
 */
#include "nvidia/nvdec_driver.h"

namespace quarvix {
namespace {

class Resolver {
 public:
  Resolver(const SharedLibrary& library, const std::string& file, const Log& log)
      : library_(library), file_(file), log_(log) {}

  // Stops at the first missing entry point, so only that one is reported.
  template <class F>
  void operator()(const char* name, F*& slot) {
    // Once one lookup has failed, the later slots are left null, as Load cleared them before
    // resolving.
    if (!complete_) return;
    slot = library_.Function<F>(name);
    if (slot) return;
    complete_ = false;
    log_.Debug("nvidia", MissingFunctionMessage(name, file_));
  }
  bool complete() const { return complete_; }

 private:
  // These are held as references, so a Resolver must not outlive the library, name and log it was
  // built from; Load only uses it locally.
  const SharedLibrary& library_;
  const std::string& file_;
  const Log& log_;
  bool complete_ = true;
};

}  // namespace

int NvdecDriver::Load(const std::string& library, const Log& log) {
  // Cleared first, so a repeated or failed Load keeps no pointer from an earlier library.
  functions_ = {};
  if (!library_.Open(library)) {
    log.Debug("nvidia", LoadLibraryFailedMessage(library));
    return kDriverLibraryMissing;
  }
  NvdecFunctions& f = functions_;
  Resolver resolve(library_, library, log);
  resolve("cuvidCtxLockCreate", f.cuvidCtxLockCreate);
  resolve("cuvidCtxLockDestroy", f.cuvidCtxLockDestroy);
  resolve("cuvidCreateVideoParser", f.cuvidCreateVideoParser);
  resolve("cuvidParseVideoData", f.cuvidParseVideoData);
  resolve("cuvidDestroyVideoParser", f.cuvidDestroyVideoParser);
  resolve("cuvidCreateDecoder", f.cuvidCreateDecoder);
  resolve("cuvidDecodePicture", f.cuvidDecodePicture);
  resolve("cuvidDestroyDecoder", f.cuvidDestroyDecoder);
  resolve("cuvidMapVideoFrame64", f.cuvidMapVideoFrame64);
  resolve("cuvidUnmapVideoFrame64", f.cuvidUnmapVideoFrame64);
  if (resolve.complete()) return 0;
  // The partial table is emptied before the library is closed, so no pointer into the unloaded
  // library survives.
  functions_ = {};
  library_.Close();
  return kDriverLibraryMissing;
}

}  // namespace quarvix
