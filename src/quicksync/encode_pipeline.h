// H.264 encoding with the Media SDK: the job's stamped frames in order into NV12 surfaces in
// system memory, constant bit rate, compressed pictures out to the writer in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/log.h"
#include "quicksync/enc_task_pool.h"
#include "quicksync/encode_params.h"
#include "quicksync/frame_surfaces.h"
#include "quicksync/mfx_session.h"
#include "quicksync/mfx_status.h"
#include "quicksync/quick_sync_options.h"
#include "quicksync/sys_mem_frame_allocator.h"

namespace quarvix {

// The job's side of the encoder.
struct EncodeFrameCallbacks {
  // Stamped frame n (I420 of the encoder's size), waiting until it is stamped; null when no
  // frame will come (the end of the input, or a stop).
  std::function<const uint8_t*(uint32_t n)> fetch;
  // The encoder has its own copy of frame n.
  std::function<void(uint32_t n)> release;
  // One compressed picture (Annex B) for the writer; false when it cannot be taken.
  std::function<bool(const uint8_t* bytes, size_t length)> put;
};

class EncodePipeline {
 public:
  // `log` gets the runtime's answer to the first failed step, as a debug line.
  EncodePipeline(const MfxFunctions& mfx, const EncodeFrameCallbacks& frames,
                 const QuickSyncOptions& options, std::function<bool()> stopRequested,
                 Log log = {});
  ~EncodePipeline() { Close(); }
  EncodePipeline(const EncodePipeline&) = delete;
  EncodePipeline& operator=(const EncodePipeline&) = delete;

  // Opens the session, has the runtime check the parameters, makes the surfaces and the tasks
  // and initialises the encoder. A negative status when any of it fails.
  mfxStatus Init(const EncodeParams& params);
  // Encodes every frame until fetch gives none, drains the encoder and hands every picture to
  // put. MFX_ERR_NONE, or a negative status on a failure (see failure()).
  mfxStatus Run();
  // Closes the encoder, then frees its surfaces, the tasks and the session.
  void Close();

  // Pictures handed to put.
  uint32_t PicturesWritten() const { return picturesWritten_; }
  const MfxFailure& failure() const { return failure_; }
  std::string SessionText() const { return session_.Describe(); }

 private:
  static constexpr uint16_t kAsyncDepth = 4;

  mfxStatus Fail(const char* step, mfxStatus status);
  mfxStatus StartComponents();
  mfxStatus AllocateSurfaces();
  mfxStatus AcquireTask(EncodeTask*& task);
  mfxStatus CompleteOldestTask();
  mfxStatus LoadFrame(mfxFrameSurface1& surface);
  // EncodeFrameAsync for `surface` (null: drain) into `task`, repeated while the device is busy
  // and after the task's buffer was grown. MFX_ERR_NONE when the task is in flight,
  // MFX_ERR_MORE_DATA when the encoder took the frame without a picture for it yet (or, draining,
  // has nothing left).
  mfxStatus Submit(mfxFrameSurface1* surface, EncodeTask& task);
  mfxStatus GrowTaskBuffer(MfxBitstream& bitstream);
  mfxStatus WritePicture(mfxBitstream& bitstream);
  bool Stopping() const { return stopRequested_ && stopRequested_(); }

  const MfxFunctions& mfx_;
  EncodeFrameCallbacks frames_;
  QuickSyncOptions options_;
  std::function<bool()> stopRequested_;
  Log log_;
  MfxSession session_;
  mfxVideoParam params_{};
  mfxExtVideoSignalInfo signal_{};
  mfxExtBuffer* extensions_[1] = {};
  std::unique_ptr<SysMemFrameAllocator> allocator_;
  std::unique_ptr<FrameSurfaces> surfaces_;
  EncTaskPool tasks_;
  bool encoderOpen_ = false;
  uint32_t framesLoaded_ = 0;
  uint32_t picturesWritten_ = 0;
  MfxFailure failure_;
};

}  // namespace quarvix
