// Where NVDEC's parser gets the compressed pictures of a file: the driver's own video source,
// which demultiplexes the file on a thread of its own, or, for drivers without one, libavformat
// feeding the same packets on the caller's thread. Both deliver Annex B H.264 with a
// presentation time in 100 ns units, and an end-of-stream packet last.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "nvidia/nvdec_driver.h"

namespace quarvix {

class InputFile;

// The video to decode: the job's open input and the video track the file check chose.
struct VideoInput {
  std::shared_ptr<const InputFile> file;
  // 0: the first video stream.
  uint32_t trackId = 0;
  // The chosen track is the file's only video track, so the driver's source, which reads the
  // first video stream it finds, reads that one too.
  bool onlyVideoTrack = true;
};

// The clock of the packets' time stamps: 100 ns units, as the frame pool counts.
inline constexpr unsigned kSourceClockRate = 10000000;

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // Opens the video; each packet goes to `handler` with `user`. Empty on success, else why not.
  virtual std::string Open(const VideoInput& input, PFNVIDSOURCECALLBACK handler, void* user) = 0;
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
