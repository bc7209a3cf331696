// One NVENC encode run: CUDA device 0 and a context, the session, a ring of encode buffers
// (input surface, bitstream buffer and, in asynchronous mode, a completion event), the frame
// loop and the flush. Every compressed picture goes to the writer through StampedFrames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nvidia/cuda_device.h"
#include "nvidia/encode_settings.h"
#include "nvidia/nvenc_api.h"
#include "nvidia/nvidia_library_paths.h"
#include "platform/log.h"

namespace quarvix {

class StampedFrames;

class NvencSession {
 public:
  // `log` takes the "nvidia: ..." notes, and the driver's codes of a failure as debug lines.
  NvencSession(StampedFrames& frames, Log log);
  // Frees every driver object of the run, flushing NVENC first when pictures are still in it.
  virtual ~NvencSession();
  NvencSession(const NvencSession&) = delete;
  NvencSession& operator=(const NvencSession&) = delete;

  // Everything up to the first picture. Empty on success; otherwise why NVENC cannot encode this
  // job, in words, and the encoder should be destroyed before another takes over.
  std::string Start(const NvidiaLibraryPaths& paths, const EncodeSettings& settings);
  // Encodes every frame until the end of the video or a stop, then flushes. Empty on success
  // (a stop included); otherwise the failure in words, for the log.
  std::string Run();

  // "NVENC on <GPU> (synchronous, 6 buffers, 2 B-frames)".
  std::string Description() const;
  uint32_t PicturesSubmitted() const { return submitted_; }
  // What NVENC answered the call that failed last; NV_ENC_SUCCESS while none has.
  NVENCSTATUS LastStatus() const { return lastStatus_; }

 private:
  struct EncodeBuffer {
    NV_ENC_INPUT_PTR input = nullptr;
    NV_ENC_OUTPUT_PTR output = nullptr;
    int event = -1;  // an eventfd descriptor, asynchronous mode only
    bool registered = false;
  };

  // Says which call failed with which status on a debug line; the words for the user.
  std::string Failed(const char* call, NVENCSTATUS status, const std::string& after = {});
  std::string CreateBuffers();
  std::string EncodeFrame(const uint8_t* picture);
  std::string Submit(NV_ENC_PIC_PARAMS& picture);
  // The oldest pending output: waits for its event (asynchronous mode), hands its picture to the
  // writer and releases its frame.
  std::string ProcessOutput();
  std::string Flush();
  void Teardown();

  StampedFrames& frames_;
  Log log_;
  EncodeSettings settings_;
  CudaDriver cuda_;
  CudaDevice device_;
  std::unique_ptr<CudaContext> context_;
  std::unique_ptr<NvencApi> hw_;
  std::vector<EncodeBuffer> buffers_;
  int endOfStreamEvent_ = -1;
  bool endOfStreamRegistered_ = false;
  size_t nextFree_ = 0;
  size_t nextPending_ = 0;
  size_t pending_ = 0;
  // In synchronous mode, whether every pending output may be locked (NVENC said so).
  bool outputsReady_ = true;
  bool flushed_ = true;
  uint32_t submitted_ = 0;
  NVENCSTATUS lastStatus_ = NV_ENC_SUCCESS;
};

}  // namespace quarvix
