#include "nvidia/nvenc_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "nvidia/nv12_layout.h"
#include "nvidia/nvidia_status.h"
#include "pipeline/stamped_frames.h"

namespace quarvix {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// B-frames between the reference pictures, when the GPU has them.
constexpr int kBFrames = 2;
// Encode buffers beyond the B-frames, so NVENC works on several pictures while the next is
// copied.
constexpr int kBuffersBeyondBFrames = 4;
// How long a busy NVENC is asked again before the picture counts as failed.
constexpr milliseconds kBusyPatience{2000};
constexpr milliseconds kBusyPause{2};
// A completion event that has not come by then never will.
constexpr milliseconds kEventPatience{10000};
constexpr milliseconds kEndOfStreamWait{500};

// Completion events: Linux drivers offer no asynchronous mode, so NVENC names no event type
// there. Where a driver does offer it, an event is an eventfd descriptor (never 0), which the
// driver signals by writing to it.
void* EventHandle(int fd) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

int NewEvent() {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd == 0) {
    // 0 would read as "no event".
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  return fd;
}

// Waits until the event is signalled and resets it. False when it did not come in time.
bool WaitForEvent(int fd, milliseconds patience) {
  pollfd watched{fd, POLLIN, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(patience.count()));
  if (ready != 1) return false;
  uint64_t count = 0;
  return ::read(fd, &count, sizeof count) == sizeof count;
}

}  // namespace

NvencSession::NvencSession(StampedFrames& frames, Log log)
    : frames_(frames), log_(std::move(log)) {}

std::string NvencSession::Failed(const char* call, NVENCSTATUS status, const std::string& after) {
  lastStatus_ = status;
  return NvencCallFailed(log_, call, status, after);
}

NvencSession::~NvencSession() {
  Teardown();
}

std::string NvencSession::Start(const NvidiaLibraryPaths& paths, const EncodeSettings& settings) {
  settings_ = settings;
  if (settings.width % 2 != 0 || settings.height % 2 != 0)
    return "Odd dimentions are not supported (" + std::to_string(settings.width) + " x " +
           std::to_string(settings.height) + ")";
  if (std::string failure = OpenCudaDevice(cuda_, paths.cuda, device_, log_); !failure.empty())
    return failure;
  context_ = std::make_unique<CudaContext>(cuda_.functions());
  if (const CUresult r = context_->Create(device_.handle); r != CUDA_SUCCESS)
    return CudaCallFailed(log_, "cuCtxCreate", r);
  // NVENC takes the context as its device; it need not be current on this thread.
  if (const CUresult r = context_->Float(); r != CUDA_SUCCESS)
    return CudaCallFailed(log_, "cuCtxPopCurrent", r);
  hw_ = std::make_unique<NvencApi>(log_);
  if (const NVENCSTATUS s = hw_->OpenSession(paths.nvenc, context_->get()); s != NV_ENC_SUCCESS) {
    if (!hw_->IsLoaded()) return "the NVENC library " + paths.nvenc + " cannot be used";
    const std::string words = Failed("nvEncOpenEncodeSessionEx", s);
    // What drivers answer when the GPU already runs as many sessions as it allows.
    if (s == NV_ENC_ERR_OUT_OF_MEMORY)
      return "the GPU refuses another encode session; close other programs that encode video on "
             "it";
    return "the NVIDIA encoder could not start a session on this GPU: " + words;
  }
  std::string why;
  if (const NVENCSTATUS s = hw_->Initialize(settings, kBFrames, why); s != NV_ENC_SUCCESS) {
    lastStatus_ = s;
    return why;
  }
  return CreateBuffers();
}

std::string NvencSession::CreateBuffers() {
  buffers_.resize(static_cast<size_t>(hw_->BFrames() + kBuffersBeyondBFrames));
  for (EncodeBuffer& buffer : buffers_) {
    if (const NVENCSTATUS s =
            hw_->CreateInputBuffer(settings_.width, settings_.height, buffer.input);
        s != NV_ENC_SUCCESS) {
      return Failed("nvEncCreateInputBuffer", s);
    }
    if (const NVENCSTATUS s = hw_->CreateBitstreamBuffer(buffer.output); s != NV_ENC_SUCCESS)
      return Failed("nvEncCreateBitstreamBuffer", s);
    if (!hw_->IsAsync()) continue;
    buffer.event = NewEvent();
    if (buffer.event < 0) return "no completion event could be made";
    if (const NVENCSTATUS s = hw_->RegisterAsyncEvent(EventHandle(buffer.event));
        s != NV_ENC_SUCCESS) {
      return Failed("nvEncRegisterAsyncEvent", s);
    }
    buffer.registered = true;
  }
  if (hw_->IsAsync()) {
    endOfStreamEvent_ = NewEvent();
    if (endOfStreamEvent_ < 0) return "no completion event could be made";
    if (const NVENCSTATUS s = hw_->RegisterAsyncEvent(EventHandle(endOfStreamEvent_));
        s != NV_ENC_SUCCESS) {
      return Failed("nvEncRegisterAsyncEvent", s);
    }
    endOfStreamRegistered_ = true;
  }
  return {};
}

std::string NvencSession::Description() const {
  return "NVENC on " + device_.name + " (" +
         (hw_ && hw_->IsAsync() ? "asynchronous" : "synchronous") + ", " +
         std::to_string(buffers_.size()) + " buffers, " + std::to_string(hw_ ? hw_->BFrames() : 0) +
         " B-frames)";
}

std::string NvencSession::Run() {
  for (uint32_t n = 0;; ++n) {
    const uint8_t* picture = frames_.Fetch(n);
    if (!picture) break;
    if (std::string failure = EncodeFrame(picture); !failure.empty()) return failure;
  }
  // A stop ends the input, but what NVENC holds still goes to the writer.
  return Flush();
}

std::string NvencSession::Submit(NV_ENC_PIC_PARAMS& picture) {
  const auto start = steady_clock::now();
  for (;;) {
    const NVENCSTATUS status = hw_->EncodePicture(picture);
    if (status == NV_ENC_SUCCESS || status == NV_ENC_ERR_NEED_MORE_INPUT) {
      // A success means NVENC has finished every picture given to it so far.
      outputsReady_ = status == NV_ENC_SUCCESS;
      return {};
    }
    if (status != NV_ENC_ERR_ENCODER_BUSY || steady_clock::now() - start > kBusyPatience ||
        frames_.StopRequested()) {
      return Failed("nvEncEncodePicture", status, " at picture " + std::to_string(submitted_));
    }
    std::this_thread::sleep_for(kBusyPause);
  }
}

std::string NvencSession::EncodeFrame(const uint8_t* picture) {
  if (pending_ == buffers_.size()) {
    // All buffers hold pictures: the oldest output has to leave first.
    if (!hw_->IsAsync() && !outputsReady_)
      return "NVENC held back more pictures than there are encode buffers";
    if (std::string failure = ProcessOutput(); !failure.empty()) return failure;
  }
  EncodeBuffer& buffer = buffers_[nextFree_];
  void* surface = nullptr;
  uint32_t pitch = 0;
  if (const NVENCSTATUS s = hw_->LockInputBuffer(buffer.input, surface, pitch);
      s != NV_ENC_SUCCESS) {
    return Failed("nvEncLockInputBuffer", s);
  }
  I420ToNv12(picture, settings_.width, settings_.height, static_cast<uint8_t*>(surface), pitch,
             settings_.height);
  if (const NVENCSTATUS s = hw_->UnlockInputBuffer(buffer.input); s != NV_ENC_SUCCESS)
    return Failed("nvEncUnlockInputBuffer", s);

  NV_ENC_PIC_PARAMS params{};
  params.inputWidth = settings_.width;
  params.inputHeight = settings_.height;
  params.inputPitch = pitch;
  // Every GOP starts with its parameter sets, so the stream can be cut at any IDR picture.
  if (submitted_ % hw_->GopLength() == 0) params.encodePicFlags = NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
  params.frameIdx = submitted_;
  params.inputTimeStamp = submitted_;
  params.inputBuffer = buffer.input;
  params.outputBitstream = buffer.output;
  params.completionEvent = hw_->IsAsync() ? EventHandle(buffer.event) : nullptr;
  params.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
  params.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
  flushed_ = false;
  if (std::string failure = Submit(params); !failure.empty()) return failure;
  nextFree_ = (nextFree_ + 1) % buffers_.size();
  ++pending_;
  ++submitted_;
  if (submitted_ == 1) log_.Info("nvidia", "nvidia: encoding with " + Description());
  // Synchronous: once NVENC has said so, every pending output can be read at once.
  while (!hw_->IsAsync() && outputsReady_ && pending_ > 0) {
    if (std::string failure = ProcessOutput(); !failure.empty()) return failure;
  }
  return {};
}

std::string NvencSession::ProcessOutput() {
  EncodeBuffer& buffer = buffers_[nextPending_];
  if (hw_->IsAsync() && !WaitForEvent(buffer.event, kEventPatience))
    return "NVENC's completion event did not come";
  NV_ENC_LOCK_BITSTREAM lock{};
  lock.outputBitstream = buffer.output;
  const NVENCSTATUS locked = hw_->LockBitstream(lock);
  nextPending_ = (nextPending_ + 1) % buffers_.size();
  --pending_;
  if (locked != NV_ENC_SUCCESS) return Failed("nvEncLockBitstream", locked);
  const bool put =
      frames_.Put(static_cast<const uint8_t*>(lock.bitstreamBufferPtr), lock.bitstreamSizeInBytes);
  const NVENCSTATUS unlocked = hw_->UnlockBitstream(buffer.output);
  frames_.Release(static_cast<uint32_t>(lock.outputTimeStamp));
  if (!put)
    return "a compressed picture of " + std::to_string(lock.bitstreamSizeInBytes) +
           " bytes could not be handed to the writer";
  if (unlocked != NV_ENC_SUCCESS) return Failed("nvEncUnlockBitstream", unlocked);
  return {};
}

std::string NvencSession::Flush() {
  if (flushed_) return {};
  const NVENCSTATUS status =
      hw_->EncodeEndOfStream(hw_->IsAsync() ? EventHandle(endOfStreamEvent_) : nullptr);
  flushed_ = true;
  if (status != NV_ENC_SUCCESS) return Failed("nvEncEncodePicture (end of stream)", status);
  outputsReady_ = true;
  while (pending_ > 0) {
    if (std::string failure = ProcessOutput(); !failure.empty()) return failure;
  }
  if (hw_->IsAsync()) WaitForEvent(endOfStreamEvent_, kEndOfStreamWait);
  return {};
}

void NvencSession::Teardown() {
  if (hw_) {
    // NVENC must have finished every picture before its buffers go.
    if (!flushed_) {
      hw_->EncodeEndOfStream(
          hw_->IsAsync() && endOfStreamEvent_ >= 0 ? EventHandle(endOfStreamEvent_) : nullptr);
      flushed_ = true;
    }
    for (EncodeBuffer& buffer : buffers_) {
      if (buffer.registered) hw_->UnregisterAsyncEvent(EventHandle(buffer.event));
      if (buffer.output) hw_->DestroyBitstreamBuffer(buffer.output);
      if (buffer.input) hw_->DestroyInputBuffer(buffer.input);
    }
    if (endOfStreamRegistered_) hw_->UnregisterAsyncEvent(EventHandle(endOfStreamEvent_));
  }
  for (EncodeBuffer& buffer : buffers_)
    if (buffer.event >= 0) ::close(buffer.event);
  if (endOfStreamEvent_ >= 0) ::close(endOfStreamEvent_);
  buffers_.clear();
  endOfStreamEvent_ = -1;
  endOfStreamRegistered_ = false;
  hw_.reset();
  context_.reset();
}

}  // namespace quarvix
