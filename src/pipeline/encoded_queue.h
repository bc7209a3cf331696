// Compressed pictures on their way from a hardware encoder to the writer thread. Elements are
// 6 MiB each, kept in a growing ring and reused from job to job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quarvix {

class JobSignal;

inline constexpr size_t kEncodedElementBytes = 6291456;

class EncodedQueue {
 public:
  EncodedQueue();
  ~EncodedQueue();
  EncodedQueue(const EncodedQueue&) = delete;
  EncodedQueue& operator=(const EncodedQueue&) = delete;
  // Where a new picture is announced (optional).
  void SetSignal(JobSignal* signal) { signal_ = signal; }

  // Frees every element and the ring; clears the put count and the expected frame count.
  void ResetQueue();
  // Appends one picture. False, with nothing queued, when it is empty, larger than an element,
  // or memory is short.
  bool Put(const uint8_t* bytes, size_t length);
  // Copies the oldest picture out. False when the queue is empty.
  bool Take(std::vector<uint8_t>& out);

  // The time of the next frame the encoder takes (100 ns units after the first frame's; -1 for
  // none): the n-th recorded is the n-th picture in display order, as the writer times it.
  void AddPictureTime(int64_t time);
  // The n-th picture's time in display order; -1 when the encoder recorded none.
  int64_t PictureTimeOf(size_t n);

  size_t Count();
  uint32_t PutCount();
  void SetExpectedFrames(uint32_t frames);
  uint32_t ExpectedFrames();
  std::recursive_mutex& Lock() { return mutex_; }

 private:
  struct Element;
  struct ElementDeleter {
    void operator()(Element* element) const;
  };
  using ElementPtr = std::unique_ptr<Element, ElementDeleter>;
  static ElementPtr NewElement();
  bool Store(const uint8_t* bytes, size_t length);

  std::recursive_mutex mutex_;
  std::vector<ElementPtr> ring_;  // size is the capacity, a power of two
  size_t head_ = 0;
  size_t count_ = 0;
  uint32_t putCount_ = 0;
  uint32_t expectedFrames_ = 0;
  std::vector<int64_t> pictureTimes_;
  JobSignal* signal_ = nullptr;
};

}  // namespace quarvix
