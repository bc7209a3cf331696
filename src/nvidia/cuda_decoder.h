// NVDEC's parser and decoder for one file, fed with the job's access units, and the three parser
// callbacks that hand every displayed picture to the frame queue. The callbacks run on the
// thread that runs Start.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "nvidia/decoded_picture_queue.h"
#include "nvidia/nvdec_driver.h"
#include "platform/log.h"

namespace quarvix {

// Fills the buffer (room for kAccessUnitBytes) with the next Annex B access unit in decoding
// order and gives its length; 0 at the end of the stream or on a stop.
using AccessUnitSource = std::function<void(uint8_t* buffer, int32_t& length)>;

class CudaDecoder {
 public:
  // `log` takes the decoder's "nvidia: ..." lines, the driver's codes on debug lines.
  CudaDecoder(const NvdecFunctions& nvdec, Log log);
  virtual ~CudaDecoder();
  CudaDecoder(const CudaDecoder&) = delete;
  CudaDecoder& operator=(const CudaDecoder&) = delete;

  // Creates the H.264 parser that `units` will feed. The decoder itself is created from the
  // first sequence header, which also tells whether NVDEC takes the stream, scaled to
  // targetWidth x targetHeight (both even; 0 x 0: the display size). Empty on success, else why
  // NVDEC cannot decode the file, in words.
  virtual std::string Initialise(AccessUnitSource units, CUvideoctxlock lock,
                                 DecodedPictureQueue* queue, unsigned targetWidth,
                                 unsigned targetHeight);
  // Hands every access unit to the parser, then the end of the stream, until the units end, a
  // Stop() or a failure; then ends the queue.
  virtual void Start();
  // Asks Start to end early; callable from any thread.
  void Stop();
  virtual CUvideodecoder GetDecoder() const { return decoder_; }

  // The first failure of the run in words (empty when there was none).
  std::string Failure() const;

 private:
  static int CUDAAPI HandleVideoSequence(void* user, CUVIDEOFORMAT* format);
  static int CUDAAPI HandlePictureDecode(void* user, CUVIDPICPARAMS* picture);
  static int CUDAAPI HandlePictureDisplay(void* user, CUVIDPARSERDISPINFO* display);

  int OnSequence(const CUVIDEOFORMAT& format);
  void Fail(const std::string& reason);

  const NvdecFunctions& nvdec_;
  Log log_;
  AccessUnitSource units_;
  CUvideoparser parser_ = nullptr;
  CUvideodecoder decoder_ = nullptr;
  CUvideoctxlock lock_ = nullptr;
  DecodedPictureQueue* queue_ = nullptr;
  unsigned targetWidth_ = 0;
  unsigned targetHeight_ = 0;
  // What the decoder was created with, for the sequence headers after the first.
  CUVIDDECODECREATEINFO createInfo_{};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
  mutable std::mutex failureMutex_;
  std::string failure_;
};

}  // namespace quarvix
