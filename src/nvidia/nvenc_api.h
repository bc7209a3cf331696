// One NVENC session on a CUDA context: the library's function list, the session, the encoder's
// initialisation and the per-picture calls, each giving NVENC's own status.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/nvEncodeAPI.h>

#include <string>

#include "nvidia/encode_settings.h"
#include "nvidia/nvenc_driver.h"
#include "platform/log.h"

namespace quarvix {

class NvencApi {
 public:
  // `log` takes the driver's codes of a failed initialisation, as debug lines.
  explicit NvencApi(Log log = {}) : log_(std::move(log)) {}
  // Destroys the session; the buffers and events made on it must be gone by then.
  virtual ~NvencApi();
  NvencApi(const NvencApi&) = delete;
  NvencApi& operator=(const NvencApi&) = delete;

  // Loads the library and opens a session on `context` (device type CUDA). kNvencUnavailable
  // when the library, its entry point or its function list is missing.
  NVENCSTATUS OpenSession(const std::string& library, CUcontext context);
  // H.264 at the settings' size, rate and bit rate (constant bit rate), from NVENC's default
  // preset, with `bFrames` B-frames at most (fewer when the GPU has fewer) and the
  // asynchronous mode when the GPU offers it. On failure `why` says in words what was refused.
  NVENCSTATUS Initialize(const EncodeSettings& settings, int bFrames, std::string& why);

  bool IsLoaded() const { return driver_.IsLoaded(); }
  bool IsAsync() const { return async_; }
  int BFrames() const { return bFrames_; }
  uint32_t GopLength() const { return config_.gopLength; }

  NVENCSTATUS CreateInputBuffer(uint32_t width, uint32_t height, NV_ENC_INPUT_PTR& buffer);
  NVENCSTATUS DestroyInputBuffer(NV_ENC_INPUT_PTR buffer);
  NVENCSTATUS CreateBitstreamBuffer(NV_ENC_OUTPUT_PTR& buffer);
  NVENCSTATUS DestroyBitstreamBuffer(NV_ENC_OUTPUT_PTR buffer);
  NVENCSTATUS RegisterAsyncEvent(void* event);
  NVENCSTATUS UnregisterAsyncEvent(void* event);
  NVENCSTATUS LockInputBuffer(NV_ENC_INPUT_PTR buffer, void*& data, uint32_t& pitch);
  NVENCSTATUS UnlockInputBuffer(NV_ENC_INPUT_PTR buffer);
  NVENCSTATUS EncodePicture(NV_ENC_PIC_PARAMS& picture);
  // The end-of-stream picture that makes NVENC finish every picture it holds.
  NVENCSTATUS EncodeEndOfStream(void* event);
  NVENCSTATUS LockBitstream(NV_ENC_LOCK_BITSTREAM& lock);
  NVENCSTATUS UnlockBitstream(NV_ENC_OUTPUT_PTR buffer);

 private:
  NVENCSTATUS Caps(NV_ENC_CAPS which, int& value);

  Log log_;
  NvencDriver driver_;
  void* session_ = nullptr;
  NV_ENC_INITIALIZE_PARAMS params_{};
  NV_ENC_CONFIG config_{};
  bool async_ = false;
  int bFrames_ = 0;
};

}  // namespace quarvix
