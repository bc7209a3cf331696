// The 40 picture slots that carry decoded frames from the decoder through the stamp thread to
// the encoder (or, in preview ownership, hold the frames the preview shows). A slot's buffer is
// allocated when the slot is first taken, sized to the picture size the pool has then, and kept
// for later pictures that fit it (grown for a larger one); pictures are planar I420 without row
// padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quarvix {

inline constexpr int kFrameSlots = 40;
// One 4096 x 2160 picture in I420: the largest picture a slot takes.
inline constexpr size_t kSlotBytes = 13271040;
inline constexpr uint32_t kMaxPictureWidth = 4096;
inline constexpr uint32_t kMaxPictureHeight = 2160;

// Bytes of a W x H I420 picture: luma, then the two chroma planes of ceil(W/2) x ceil(H/2).
constexpr size_t I420Size(uint32_t width, uint32_t height) {
  return size_t{width} * height + 2 * (size_t{(width + 1) / 2} * ((height + 1) / 2));
}
// Whether a picture of this size fits one slot.
constexpr bool FitsSlot(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && I420Size(width, height) <= kSlotBytes;
}
// How many decoded pictures of this size may wait for the encoder beyond the speed-up step (whose
// frames the encoder needs before it frees the ones in between). libx264 keeps a look-ahead of
// its own, so a longer lead only touches more of the pool's memory: six pictures, but no more
// than 40 MB of them (three at 3840 x 2160), and never fewer than two.
inline constexpr int kMaxWaitingFramesBeyondStep = 6;
constexpr int WaitingFramesBeyondStep(uint32_t width, uint32_t height) {
  constexpr size_t kWaitingBytes = size_t{40} << 20;
  const size_t picture = I420Size(width, height);
  const size_t fit = picture > 0 ? kWaitingBytes / picture : kMaxWaitingFramesBeyondStep;
  return fit >= kMaxWaitingFramesBeyondStep ? kMaxWaitingFramesBeyondStep
                                            : static_cast<int>(fit < 2 ? 2 : fit);
}
// Why a picture that does not fit a slot cannot be stamped, as a log line: the limit is its
// area, not its sides (16000 x 552 fits).
std::string TooLargeReason(uint32_t width, uint32_t height);

enum PoolOwner : int32_t { kOwnerNone = 0, kOwnerPreview = 1, kOwnerJob = 2 };

struct FrameSlot {
  int32_t frameIndex = 0;
  bool decoded = false;
  bool stamped = false;
  uint32_t sequence = 0;
  // Presentation time in 100 ns units counted from the first decoded frame; -1 when the
  // decoder gave none.
  int64_t time = -1;
  uint8_t* buffer = nullptr;
};

// Every operation takes the (recursive) pool lock itself; callers that combine several hold
// Lock() around them. The public fields are guarded by that lock.
class JobSignal;

class FramePool {
 public:
  FramePool();
  // Where changes of the slots' states are announced (optional).
  void SetSignal(JobSignal* signal) { signal_ = signal; }
  // Readies the slots for use. Their buffers come with the pictures (see AcquireSlot), so this
  // costs no picture memory.
  bool Allocate();
  bool IsAllocated() const { return allocated_; }
  // Bytes of picture buffers the slots hold now.
  size_t BufferBytes();
  // Frees every slot's buffer, once no thread uses the pool (a job's end): the pictures of the
  // next job or preview bring their own.
  void ReleaseBuffers();

  std::recursive_mutex& Lock() { return mutex_; }

  void ResetPool();
  // A buffer for frame n that holds a picture of the pool's frame size (the largest slot
  // picture while none is set), or nullptr (job: all slots busy; preview: nothing may be
  // evicted; or the memory for the buffer cannot be had).
  uint8_t* AcquireSlot(int32_t n);
  void MarkDecoded(int32_t n);
  void MarkFree(int32_t n);
  void MarkStamped(int32_t n);
  bool IsDecoded(int32_t n);
  bool IsStamped(int32_t n);
  uint8_t* BufferOf(int32_t n);
  // Frees every decoded slot below n whose frame index is not a multiple of the frame step.
  void DropSkipped(int32_t n);
  // Slots that hold a decoded frame not yet freed by the encoder.
  int DecodedSlots();
  // The presentation time of frame n (see FrameSlot::time).
  void SetFrameTime(int32_t n, int64_t time);
  int64_t FrameTimeOf(int32_t n);
  void SetFrameSize(uint32_t width, uint32_t height);
  void SetStreamInfo(uint32_t rateNumerator, uint32_t rateDenominator, bool progressive);

  // Guarded by Lock().
  int32_t owner = kOwnerNone;
  std::array<FrameSlot, kFrameSlots> slots;
  uint32_t nextSequence = 0;
  int32_t wantedFrame = 0;
  int32_t decodedCount = 0;
  int32_t totalFrames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rateNumerator = 60000;
  uint32_t rateDenominator = 2002;
  bool progressive = false;
  bool streamInfoSet = false;
  int32_t frameIndexBase = 0;
  int32_t frameStep = 1;

 private:
  FrameSlot* FindFrame(int32_t n);
  void Changed();
  // Gives `slot` a buffer for a picture of the current frame size; false when memory is short
  // (the slot keeps what it had).
  bool FitBuffer(FrameSlot& slot);

  std::recursive_mutex mutex_;
  bool allocated_ = false;
  std::array<std::unique_ptr<uint8_t[]>, kFrameSlots> storage_;
  std::array<size_t, kFrameSlots> capacity_{};
  JobSignal* signal_ = nullptr;
};

}  // namespace quarvix
