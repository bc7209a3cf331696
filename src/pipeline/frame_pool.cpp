/*
 * Keeps the 40 frame slots and their picture buffers under one recursive mutex. A decoder takes a
 * slot through AcquireSlot, which fits the buffer to the pool's frame size. MarkDecoded then gives
 * the slot a rising sequence number. Readers find frames by index and free them with MarkFree or
 * DropSkipped. In preview ownership a full pool evicts the slot with the lowest sequence unless
 * its frame lies within two of wantedFrame.
 */
#include "pipeline/frame_pool.h"

#include <cstdio>
#include <new>

#include "pipeline/job_signal.h"

namespace quarvix {

std::string TooLargeReason(uint32_t width, uint32_t height) {
  char line[200];
  // snprintf cuts the text to fit the 200-byte line; the product is widened to match %llu.
  std::snprintf(line, sizeof line,
                "The video is %u x %u pixels; pictures of more than %llu pixels (%u x %u, in any "
                "shape) cannot be stamped.",
                width, height,
                static_cast<unsigned long long>(kMaxPictureWidth) * kMaxPictureHeight,
                kMaxPictureWidth, kMaxPictureHeight);
  return line;
}

FramePool::FramePool() = default;

bool FramePool::Allocate() {
  std::lock_guard lock(mutex_);
  allocated_ = true;
  // Only a flag: no memory is taken here, and the result is always true.
  return true;
}

size_t FramePool::BufferBytes() {
  std::lock_guard lock(mutex_);
  size_t bytes = 0;
  for (size_t capacity : capacity_) bytes += capacity;
  return bytes;
}

void FramePool::ReleaseBuffers() {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < kFrameSlots; ++i) {
    slots[i].decoded = false;
    slots[i].stamped = false;
    slots[i].buffer = nullptr;
    storage_[i].reset();
    capacity_[i] = 0;
  }
  Changed();
}

bool FramePool::FitBuffer(FrameSlot& slot) {
  // The index comes from the slot's address, so slot must be an element of slots; callers hold the
  // lock that guards width and height.
  const size_t i = static_cast<size_t>(&slot - slots.data());
  const size_t need = width > 0 && height > 0 ? I420Size(width, height) : kSlotBytes;
  // A larger buffer is kept: a 1920 x 1080 picture needs 3110400 bytes and reuses any buffer at
  // least that big.
  if (capacity_[i] >= need) return true;
  // Left uninitialised on purpose: the decoder writes the whole picture.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[need]);
  if (!buffer) return false;
  storage_[i] = std::move(buffer);
  capacity_[i] = need;
  slot.buffer = storage_[i].get();
  return true;
}

void FramePool::ResetPool() {
  std::lock_guard lock(mutex_);
  for (FrameSlot& slot : slots) {
    slot.frameIndex = 0;
    slot.decoded = false;
    slot.stamped = false;
    slot.sequence = 0;
    slot.time = -1;
  }
  // Slot buffers survive the reset; only states, times and stream figures return to their
  // defaults.
  nextSequence = 0;
  wantedFrame = 0;
  decodedCount = 0;
  totalFrames = 0;
  width = 0;
  rateNumerator = 60000;
  rateDenominator = 2002;
  progressive = false;
  streamInfoSet = false;
  frameStep = 1;
  Changed();
}

void FramePool::Changed() {
  if (signal_) signal_->Notify();
}

FrameSlot* FramePool::FindFrame(int32_t n) {
  // The first slot with index n, whatever its state; callers hold the lock.
  for (FrameSlot& slot : slots)
    if (slot.frameIndex == n) return &slot;
  return nullptr;
}

uint8_t* FramePool::AcquireSlot(int32_t n) {
  std::lock_guard lock(mutex_);
  for (FrameSlot& slot : slots) {
    if (!slot.decoded) {
      if (!FitBuffer(slot)) return nullptr;
      slot.frameIndex = n;
      return slot.buffer;
    }
  }
  // Reached only when every slot is decoded.
  if (owner != kOwnerPreview) return nullptr;
  // Preview: evict the least recently decoded frame unless it is one the preview shows.
  FrameSlot* oldest = &slots[0];
  for (FrameSlot& slot : slots)
    if (slot.sequence < oldest->sequence) oldest = &slot;
  if (oldest->frameIndex < wantedFrame - 2 || oldest->frameIndex > wantedFrame + 2) {
    if (!FitBuffer(*oldest)) return nullptr;
    oldest->frameIndex = n;
    oldest->decoded = false;
    return oldest->buffer;
  }
  // Example: wantedFrame 100 keeps an oldest slot at 99; when n is 100, that slot gets a fresh
  // sequence so the next call tries another.
  if (n == wantedFrame) oldest->sequence = nextSequence++;
  return nullptr;
}

void FramePool::MarkDecoded(int32_t n) {
  std::lock_guard lock(mutex_);
  if (FrameSlot* slot = FindFrame(n)) {
    slot->decoded = true;
    slot->sequence = nextSequence++;
  }
  Changed();
}

void FramePool::MarkFree(int32_t n) {
  std::lock_guard lock(mutex_);
  if (FrameSlot* slot = FindFrame(n)) {
    slot->decoded = false;
    slot->stamped = false;
  }
  Changed();
}

void FramePool::MarkStamped(int32_t n) {
  std::lock_guard lock(mutex_);
  if (FrameSlot* slot = FindFrame(n)) slot->stamped = true;
  Changed();
}

bool FramePool::IsDecoded(int32_t n) {
  std::lock_guard lock(mutex_);
  for (const FrameSlot& slot : slots)
    if (slot.frameIndex == n && slot.decoded) return true;
  return false;
}

bool FramePool::IsStamped(int32_t n) {
  std::lock_guard lock(mutex_);
  for (const FrameSlot& slot : slots)
    if (slot.frameIndex == n && slot.stamped) return true;
  return false;
}

uint8_t* FramePool::BufferOf(int32_t n) {
  std::lock_guard lock(mutex_);
  for (const FrameSlot& slot : slots)
    if (slot.frameIndex == n && slot.decoded) return slot.buffer;
  return nullptr;
}

void FramePool::DropSkipped(int32_t n) {
  std::lock_guard lock(mutex_);
  // Guards the modulo below. Example: step 3 and n 10 free frames 1, 2, 4, 5, 7 and 8, keeping 0,
  // 3, 6 and 9.
  if (frameStep <= 0) return;
  for (FrameSlot& slot : slots) {
    if (slot.decoded && slot.frameIndex < n && slot.frameIndex % frameStep != 0) {
      slot.decoded = false;
      slot.stamped = false;
    }
  }
  Changed();
}

int FramePool::DecodedSlots() {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const FrameSlot& slot : slots) count += slot.decoded;
  return count;
}

void FramePool::SetFrameTime(int32_t n, int64_t time) {
  std::lock_guard lock(mutex_);
  // Also sets a slot acquired but not yet decoded; FrameTimeOf reads it only once the frame is
  // decoded.
  if (FrameSlot* slot = FindFrame(n)) slot->time = time;
}

int64_t FramePool::FrameTimeOf(int32_t n) {
  std::lock_guard lock(mutex_);
  for (const FrameSlot& slot : slots)
    if (slot.frameIndex == n && slot.decoded) return slot.time;
  return -1;
}

void FramePool::SetFrameSize(uint32_t w, uint32_t h) {
  std::lock_guard lock(mutex_);
  width = w;
  height = h;
}

void FramePool::SetStreamInfo(uint32_t num, uint32_t den, bool isProgressive) {
  std::lock_guard lock(mutex_);
  rateNumerator = num;
  rateDenominator = den;
  progressive = isProgressive;
  streamInfoSet = true;
}

}  // namespace quarvix
