/*
 * Runs one NVDEC decode on two threads. The parser thread decodes and queues display records in a
 * DecodedPictureQueue. This thread maps each queued surface, copies it to page-locked host memory,
 * releases it and converts it into a frame-pool slot. The context is shared between the threads
 * through a context lock, and the run ends on the queue's end, a stop or a failure, always joining
 * the parser thread.
 */
#include "nvidia/decode_with_nvdec.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "nvidia/cuda_decoder.h"
#include "nvidia/cuda_device.h"
#include "nvidia/decoded_picture_queue.h"
#include "nvidia/nv12_layout.h"
#include "nvidia/nvdec_driver.h"
#include "nvidia/nvidia_status.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/frame_pool.h"

namespace quarvix {
namespace {

// How long the copy loop waits for a picture before it looks at the stop request again.
constexpr std::chrono::milliseconds kPictureWait{50};

// The context lock that the parser's thread and the copy loop share.
class ContextLock {
 public:
  explicit ContextLock(const NvdecFunctions& nvdec) : nvdec_(nvdec) {}
  ~ContextLock() {
    if (lock_) nvdec_.cuvidCtxLockDestroy(lock_);
  }
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;
  // Leaves lock_ null on failure so the destructor destroys only a created lock.
  CUresult Create(CUcontext context) {
    const CUresult result = nvdec_.cuvidCtxLockCreate(&lock_, context);
    if (result != CUDA_SUCCESS) lock_ = nullptr;
    return result;
  }
  CUvideoctxlock get() const { return lock_; }

 private:
  const NvdecFunctions& nvdec_;
  CUvideoctxlock lock_ = nullptr;
};

// Page-locked host memory for one mapped picture, reused for all of them.
class HostBuffer {
 public:
  explicit HostBuffer(const CudaFunctions& cuda) : cuda_(cuda) {}
  ~HostBuffer() { Free(); }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  // Grows only: a request no larger than the current size keeps the buffer; a failed allocation
  // leaves size 0, so the next call tries again.
  CUresult Reserve(size_t bytes) {
    if (bytes <= size_) return CUDA_SUCCESS;
    Free();
    const CUresult result = cuda_.cuMemAllocHost(&data_, bytes);
    if (result != CUDA_SUCCESS) {
      data_ = nullptr;
      return result;
    }
    size_ = bytes;
    return CUDA_SUCCESS;
  }
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }

 private:
  void Free() {
    if (data_) cuda_.cuMemFreeHost(data_);
    data_ = nullptr;
    size_ = 0;
  }
  const CudaFunctions& cuda_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Rounds up to even: 7 gives 8, and 8 stays 8.
unsigned EvenUp(unsigned value) {
  return (value + 1) & ~1u;
}

}  // namespace

NvdecReport DecodeWithNvdec(DecoderCallbacks& callbacks, const NvdecOptions& options) {
  NvdecReport report;
  const auto stopRequested = [&options] {
    return options.stopRequested && options.stopRequested();
  };
  if (!callbacks.acquireSlot || !callbacks.frameDone || !callbacks.readAccessUnit) {
    report.failure = "no frame callbacks";
    return report;
  }
  const uint32_t outputWidth = callbacks.outputWidth;
  const uint32_t outputHeight = callbacks.outputHeight;
  if (!FitsSlot(outputWidth, outputHeight)) {
    report.failure = "the picture does not fit a frame buffer";
    return report;
  }
  CudaDriver driver;
  CudaDevice device;
  report.failure = OpenCudaDevice(driver, options.paths.cuda, device, options.log);
  if (!report.failure.empty()) return report;
  report.device = device.name;
  const CudaFunctions& cuda = driver.functions();
  NvdecDriver nvdecDriver;
  if (nvdecDriver.Load(options.paths.nvdec, options.log) != 0) {
    report.failure = "the NVDEC library " + options.paths.nvdec + " cannot be used";
    return report;
  }
  const NvdecFunctions& nvdec = nvdecDriver.functions();

  // The context floats between the parser's thread, which decodes under the lock, and this
  // thread, which maps and copies with the context current.
  CudaContext context(cuda);
  if (const CUresult r = context.Create(device.handle); r != CUDA_SUCCESS) {
    report.failure = CudaCallFailed(options.log, "cuCtxCreate", r);
    return report;
  }
  // Create made the context current here; it is popped before the lock is created and pushed back
  // after, so this thread holds it for mapping and copying.
  if (const CUresult r = context.Float(); r != CUDA_SUCCESS) {
    report.failure = CudaCallFailed(options.log, "cuCtxPopCurrent", r);
    return report;
  }
  ContextLock lock(nvdec);
  if (const CUresult r = lock.Create(context.get()); r != CUDA_SUCCESS) {
    report.failure = CudaCallFailed(options.log, "cuvidCtxLockCreate", r);
    return report;
  }
  if (const CUresult r = context.Push(); r != CUDA_SUCCESS) {
    report.failure = CudaCallFailed(options.log, "cuCtxPushCurrent", r);
    return report;
  }

  // Declared after the context and lock, so the decoder and queue are destroyed before them when
  // the function returns.
  DecodedPictureQueue queue;
  CudaDecoder decoder(nvdec, options.log);
  // NVDEC scales to even sizes only; an odd output keeps the decoded picture's top-left part.
  const unsigned targetWidth = EvenUp(outputWidth);
  const unsigned targetHeight = EvenUp(outputHeight);
  report.failure =
      decoder.Initialise(callbacks.readAccessUnit, lock.get(), &queue, targetWidth, targetHeight);
  if (!report.failure.empty()) return report;
  // Equal to targetHeight: the copy reads as many rows as the decoder scales to.
  const unsigned surfaceHeight = EvenUp(outputHeight);
  if (callbacks.setFrameSize) callbacks.setFrameSize(outputWidth, outputHeight);

  // From here every path reaches the join below; a joinable std::thread destroyed without a join
  // would end the program.
  std::thread source;
  try {
    source = std::thread([&decoder] { decoder.Start(); });
  } catch (const std::system_error&) {
    report.failure = "no thread for the parser";
    return report;
  }

  HostBuffer host(cuda);
  std::string failure;
  // Numbers start at firstFrame and rise by one per delivered picture.
  int32_t n = callbacks.firstFrame;
  for (;;) {
    if (stopRequested()) {
      report.stopped = true;
      break;
    }
    CUVIDPARSERDISPINFO picture{};
    // After a 50 ms timeout the loop goes back to the stop check. It leaves here only when the
    // queue has been ended and is empty, so records queued before the end are still copied.
    if (!queue.Dequeue(picture, kPictureWait)) {
      if (queue.IsEndOfDecode() && queue.IsEmpty()) break;
      continue;
    }
    CUVIDPROCPARAMS processing{};
    processing.progressive_frame = picture.progressive_frame;
    processing.second_field = 0;
    processing.top_field_first = picture.top_field_first;
    // The parser marks a field without its partner with -1.
    processing.unpaired_field = picture.repeat_first_field < 0;
    unsigned long long devicePointer = 0;
    unsigned int pitch = 0;
    const CUresult mapped = nvdec.cuvidMapVideoFrame64(decoder.GetDecoder(), picture.picture_index,
                                                       &devicePointer, &pitch, &processing);
    if (mapped != CUDA_SUCCESS) {
      // The surface is released even on failure so the parser is not left waiting for it.
      queue.ReleaseFrame(picture.picture_index);
      failure = CudaCallFailed(options.log, "cuvidMapVideoFrame64", mapped,
                               " at picture " + std::to_string(n));
      break;
    }
    // NV12 takes pitch x height luma bytes plus half as many for the interleaved chroma: pitch
    // 2048 and height 1080 give 2048 x 1080 x 3 / 2 = 3,317,760.
    const size_t bytes = size_t{pitch} * surfaceHeight * 3 / 2;
    CUresult copied = host.Reserve(bytes);
    if (copied == CUDA_SUCCESS) copied = cuda.cuMemcpyDtoH(host.data(), devicePointer, bytes);
    // The surface goes back before this thread may wait for a frame buffer.
    const CUresult unmapped = nvdec.cuvidUnmapVideoFrame64(decoder.GetDecoder(), devicePointer);
    queue.ReleaseFrame(picture.picture_index);
    if (copied != CUDA_SUCCESS || unmapped != CUDA_SUCCESS) {
      failure = copied != CUDA_SUCCESS
                    ? CudaCallFailed(options.log, "cuMemAllocHost or cuMemcpyDtoH", copied,
                                     " at picture " + std::to_string(n))
                    : CudaCallFailed(options.log, "cuvidUnmapVideoFrame64", unmapped,
                                     " at picture " + std::to_string(n));
      break;
    }
    // A null slot ends the run as a stop.
    uint8_t* slot = callbacks.acquireSlot(n);
    if (!slot) {
      report.stopped = true;
      break;
    }
    // Logged once, after the first slot is taken, so nothing is noted for a run that delivers no
    // frame.
    if (report.framesDelivered == 0)
      options.log.Info("nvidia", "nvidia: decoding with NVDEC on " + device.name);
    // Converts the copied NV12 into planar I420 in the slot, keeping only outputWidth x
    // outputHeight of the even-sized surface.
    Nv12ToI420(host.data(), pitch, surfaceHeight, outputWidth, outputHeight, slot);
    callbacks.frameDone(n);
    ++n;
    ++report.framesDelivered;
  }
  // On a normal end the parser has already finished; otherwise it is told to stop, so the join
  // does not wait for the rest of the stream.
  if (report.stopped || !failure.empty()) decoder.Stop();
  source.join();
  if (failure.empty()) failure = decoder.Failure();
  report.failure = failure;
  // True only when the queue ran dry after the end of decode and neither thread failed.
  report.reachedEnd = !report.stopped && failure.empty();
  return report;
}

}  // namespace quarvix
