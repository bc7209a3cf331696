// NVDEC's source, parser and decoder for one file, and the three parser callbacks that hand
// every displayed picture to the frame queue. The callbacks run on the thread that runs Start.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "nvidia/decoded_picture_queue.h"
#include "nvidia/nvdec_driver.h"
#include "nvidia/video_source.h"

namespace quarvix {

// What the decoder says for the log ("nvidia: ..." lines).
using DecoderLog = std::function<void(const std::string&)>;

class CudaDecoder {
 public:
  CudaDecoder(const NvdecFunctions& nvdec, DecoderLog log);
  virtual ~CudaDecoder();
  CudaDecoder(const CudaDecoder&) = delete;
  CudaDecoder& operator=(const CudaDecoder&) = delete;

  // Opens the file with the driver's video source (or libavformat when the driver has none),
  // checks that NVDEC can decode it, and creates the parser. The decoder itself is created from
  // the first sequence header, scaled to targetWidth x targetHeight (both even; 0 x 0: the
  // display size). Empty on success, else why NVDEC cannot decode the file.
  virtual std::string Initialise(const VideoInput& input, CUvideoctxlock lock,
                                 DecodedPictureQueue* queue, unsigned targetWidth,
                                 unsigned targetHeight);
  // Runs the source to the end of the file, a Stop() or a failure; then ends the queue.
  virtual void Start();
  // Asks Start to end early; callable from any thread.
  void Stop();
  // Display size, frame rate and scan of the stream as its container states them.
  virtual void CodecParameters(unsigned& width, unsigned& height, unsigned& rateNumerator,
                               unsigned& rateDenominator, bool& progressive) const;
  virtual CUvideodecoder GetDecoder() const { return decoder_; }

  // The first failure of the run (empty when there was none).
  std::string Failure() const;

 private:
  static int CUDAAPI HandleVideoData(void* user, CUVIDSOURCEDATAPACKET* packet);
  static int CUDAAPI HandleVideoSequence(void* user, CUVIDEOFORMAT* format);
  static int CUDAAPI HandlePictureDecode(void* user, CUVIDPICPARAMS* picture);
  static int CUDAAPI HandlePictureDisplay(void* user, CUVIDPARSERDISPINFO* display);

  int OnSequence(const CUVIDEOFORMAT& format);
  void Fail(const std::string& reason);

  const NvdecFunctions& nvdec_;
  DecoderLog log_;
  std::unique_ptr<VideoSource> source_;
  bool usesDriverSource_ = false;
  CUvideoparser parser_ = nullptr;
  CUvideodecoder decoder_ = nullptr;
  CUvideoctxlock lock_ = nullptr;
  DecodedPictureQueue* queue_ = nullptr;
  CUVIDEOFORMAT sourceFormat_{};
  unsigned targetWidth_ = 0;
  unsigned targetHeight_ = 0;
  // What the decoder was created with, for the sequence headers after the first.
  CUVIDDECODECREATEINFO createInfo_{};
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  mutable std::mutex failureMutex_;
  std::string failure_;
};

}  // namespace quarvix
