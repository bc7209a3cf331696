/*
 * Stores compressed pictures in a ring of heap elements, each holding up to kEncodedElementBytes
 * inline with its length and optional timing. Store doubles the ring when needed, unrolling it so
 * the oldest picture lands at index 0, and allocates an element only when its position is first
 * used. Take copies the head out and leaves the element in place for reuse. Put announces each
 * picture on the signal after Store has released the mutex.
 */
#include "pipeline/encoded_queue.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pipeline/job_signal.h"

namespace quarvix {

struct EncodedQueue::Element {
  uint8_t data[kEncodedElementBytes];
  int32_t length;
  std::optional<PictureTiming> timing;
};

void EncodedQueue::ElementDeleter::operator()(Element* element) const {
  element->~Element();
  std::free(element);
}

EncodedQueue::ElementPtr EncodedQueue::NewElement() {
  constexpr size_t kAlign = 32;
  // aligned_alloc needs a size that is a multiple of the alignment, so sizeof(Element) is rounded
  // up to a multiple of 32.
  constexpr size_t kBytes = (sizeof(Element) + kAlign - 1) / kAlign * kAlign;
  // The picture's bytes stay unset (and their pages untouched) until a picture is stored.
  void* storage = std::aligned_alloc(kAlign, kBytes);
  // The deleter pairs with this: it runs the destructor, then hands the block to free, as
  // aligned_alloc requires.
  return ElementPtr(storage ? new (storage) Element : nullptr);
}

EncodedQueue::EncodedQueue() = default;
EncodedQueue::~EncodedQueue() = default;

void EncodedQueue::ResetQueue() {
  std::lock_guard lock(mutex_);
  ring_.clear();
  head_ = 0;
  count_ = 0;
  putCount_ = 0;
  expectedFrames_ = 0;
  pictureTimes_.clear();
  parameters_.reset();
}

void EncodedQueue::SetStreamParameters(std::shared_ptr<const AVCodecParameters> parameters) {
  std::lock_guard lock(mutex_);
  parameters_ = std::move(parameters);
}

std::shared_ptr<const AVCodecParameters> EncodedQueue::StreamParameters() {
  std::lock_guard lock(mutex_);
  return parameters_;
}

void EncodedQueue::AddPictureTime(int64_t time) {
  std::lock_guard lock(mutex_);
  pictureTimes_.push_back(time);
}

int64_t EncodedQueue::PictureTimeOf(size_t n) {
  std::lock_guard lock(mutex_);
  return n < pictureTimes_.size() ? pictureTimes_[n] : -1;
}

bool EncodedQueue::Put(const uint8_t* bytes, size_t length,
                       const std::optional<PictureTiming>& timing) {
  if (length == 0 || length > kEncodedElementBytes) return false;
  if (!Store(bytes, length, timing)) return false;
  if (signal_) signal_->Notify();
  return true;
}

bool EncodedQueue::Store(const uint8_t* bytes, size_t length,
                         const std::optional<PictureTiming>& timing) {
  std::lock_guard lock(mutex_);
  // Keeps at least one position free: grows from empty to 8, and from 8 to 16 when the eighth
  // picture arrives (count_ 7).
  if (count_ + 1 >= ring_.size()) {
    const size_t capacity = ring_.empty() ? 8 : ring_.size() * 2;
    std::vector<ElementPtr> grown(capacity);
    for (size_t i = 0; i < ring_.size(); ++i)
      grown[i] = std::move(ring_[(head_ + i) % ring_.size()]);
    ring_ = std::move(grown);
    head_ = 0;
  }
  ElementPtr& slot = ring_[(head_ + count_) % ring_.size()];
  if (!slot) slot = NewElement();
  if (!slot) return false;
  // Copied straight into the ring position: a staging copy would only double the work.
  slot->length = static_cast<int32_t>(length);
  slot->timing = timing;
  std::memcpy(slot->data, bytes, length);
  ++count_;
  ++putCount_;
  return true;
}

bool EncodedQueue::Take(std::vector<uint8_t>& out, std::optional<PictureTiming>* timing) {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  const Element& element = *ring_[head_];
  out.assign(element.data, element.data + element.length);
  if (timing) *timing = element.timing;
  --count_;
  // An emptied queue restarts at position 0, so the next picture reuses the first element.
  head_ = count_ == 0 ? 0 : (head_ + 1) % ring_.size();
  return true;
}

size_t EncodedQueue::Count() {
  std::lock_guard lock(mutex_);
  return count_;
}

uint32_t EncodedQueue::PutCount() {
  std::lock_guard lock(mutex_);
  return putCount_;
}

void EncodedQueue::SetExpectedFrames(uint32_t frames) {
  std::lock_guard lock(mutex_);
  expectedFrames_ = frames;
}

uint32_t EncodedQueue::ExpectedFrames() {
  std::lock_guard lock(mutex_);
  return expectedFrames_;
}

}  // namespace quarvix
