// H.264 decoding with the Media SDK: Annex B access units in through the job's readAccessUnit,
// NV12 surfaces in system memory, pictures out as I420 at the job's output size into the frame
// pool, in display order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/i420_converter.h"
#include "pipeline/decoder_callbacks.h"
#include "platform/log.h"
#include "quicksync/frame_surfaces.h"
#include "quicksync/mfx_bitstream.h"
#include "quicksync/mfx_session.h"
#include "quicksync/mfx_status.h"
#include "quicksync/quick_sync_options.h"
#include "quicksync/sys_mem_frame_allocator.h"

namespace quarvix {

class DecodePipeline {
 public:
  // `callbacks` needs readAccessUnit, acquireSlot, frameDone and the output size; setFrameSize
  // is told once, at the first picture. `stopRequested` (optional) cuts the waits for the device
  // short. `log` gets the runtime's answer to the first failed step, as a debug line.
  DecodePipeline(const MfxFunctions& mfx, const DecoderCallbacks& callbacks,
                 const QuickSyncOptions& options, std::function<bool()> stopRequested,
                 Log log = {});
  ~DecodePipeline() { Close(); }
  DecodePipeline(const DecodePipeline&) = delete;
  DecodePipeline& operator=(const DecodePipeline&) = delete;

  // Opens the session, reads access units until the stream's header is found, makes the
  // surfaces and initialises the decoder. A negative status when any of it fails.
  mfxStatus Init();
  // Decodes until the stream ends, then drains the decoder. MFX_ERR_NONE at the end of the
  // stream; MFX_ERR_INCOMPATIBLE_VIDEO_PARAM when a new sequence header needs a new decoder
  // (every picture before it has been delivered: call RestartDecoder, then Run again); another
  // negative status on a failure (see failure()).
  mfxStatus Run();
  // Closes the decoder and its surfaces and starts it again on the new sequence header, which
  // is still in the input. Picture numbers go on.
  mfxStatus RestartDecoder();
  // Releases the decoder, the surfaces and the session, in that order.
  void Close();

  uint32_t FramesDelivered() const { return frameCount_; }
  // The first step that failed.
  const MfxFailure& failure() const { return failure_; }
  // What serves the session, for the log.
  std::string SessionText() const { return session_.Describe(); }

 private:
  mfxStatus Fail(const char* step, mfxStatus status);
  mfxStatus ReadUnit();
  mfxStatus DecodeHeader();
  mfxStatus AllocateSurfaces();
  mfxStatus InitDecoder();
  mfxStatus TakeSurface(uint16_t& index);
  // Waits for the decoded picture of `point` and hands it to the frame pool.
  mfxStatus Deliver(mfxFrameSurface1& surface, mfxSyncPoint point);
  mfxStatus WriteFrame(const mfxFrameSurface1& surface);
  bool Stopping() const { return stopRequested_ && stopRequested_(); }

  const MfxFunctions& mfx_;
  DecoderCallbacks callbacks_;
  QuickSyncOptions options_;
  std::function<bool()> stopRequested_;
  Log log_;
  MfxSession session_;
  MfxBitstream bitstream_;
  std::unique_ptr<SysMemFrameAllocator> allocator_;
  std::unique_ptr<FrameSurfaces> surfaces_;
  mfxVideoParam params_{};
  bool decoderOpen_ = false;
  // The stream's samples use the full 0..255 range (its header says so).
  bool fullRange_ = false;
  uint32_t frameCount_ = 0;
  std::unique_ptr<I420Converter> scaler_;
  MfxFailure failure_;
};

// What decoding a stream with the Media SDK came to.
struct QuickSyncDecodeReport {
  // The session could be opened and the decoder started on the stream.
  bool started = false;
  uint32_t framesDelivered = 0;
  // Empty when the stream was decoded to its end (or a stop ended it).
  MfxFailure failure;
  std::string sessionText;
};

// Decodes the whole stream, restarting the decoder at each new sequence header that needs it.
// `log` hears once the decoder has started, with the session's description and `input` (the
// file's name for the line), and gets the runtime's answer to a failure as a debug line.
QuickSyncDecodeReport DecodeWithQuickSync(const MfxFunctions& mfx,
                                          const DecoderCallbacks& callbacks,
                                          const QuickSyncOptions& options,
                                          const std::function<bool()>& stopRequested,
                                          const Log& log, const std::string& input);

}  // namespace quarvix
