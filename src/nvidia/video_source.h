// Where NVDEC's parser gets the compressed pictures of a file: the driver's own video source,
// which demultiplexes the file on a thread of its own, or, for drivers without one, libavformat
// feeding the same packets on the caller's thread. Both deliver Annex B H.264 with a
// presentation time in 100 ns units, and an end-of-stream packet last.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "nvidia/nvdec_driver.h"

namespace quarvix {

// The clock of the packets' time stamps: 100 ns units, as the frame pool counts.
inline constexpr unsigned kSourceClockRate = 10000000;

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // Opens the file; each packet goes to `handler` with `user`. Empty on success, else why not.
  virtual std::string Open(const std::filesystem::path& path, PFNVIDSOURCECALLBACK handler,
                           void* user) = 0;
  // The stream's format as its sequence header and container state it.
  virtual std::string Format(CUVIDEOFORMAT& format) = 0;
  // Delivers the packets until the end of the file or Stop(). Empty when it ran to the end.
  virtual std::string Run() = 0;
  // Asks Run to end soon; callable from any thread.
  virtual void Stop() = 0;
};

// The driver's source (cuvidCreateVideoSource and its kin).
std::unique_ptr<VideoSource> MakeDriverVideoSource(const NvdecFunctions& nvdec);
// libavformat, for drivers without the video source.
std::unique_ptr<VideoSource> MakeDemuxedVideoSource();

}  // namespace quarvix
