// Compressed pictures on their way from the encoder to the writer thread, whichever back end
// encodes. Elements are 6 MiB each, kept in a growing ring and reused from job to job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct AVCodecParameters;

namespace quarvix {

class JobSignal;

// A picture's times as its encoder gave them, in the output's time base: an encoder that knows
// them (libx264) hands them on; the writer times the pictures of one that does not (a hardware
// encoder's bare Annex B stream) from their picture order counts.
struct PictureTiming {
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t duration = 0;
  bool key = false;
};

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
  // Appends one picture, with its times when the encoder knows them. False, with nothing queued,
  // when it is empty, larger than an element, or memory is short.
  bool Put(const uint8_t* bytes, size_t length, const std::optional<PictureTiming>& timing = {});
  // Copies the oldest picture out, with its times if it came with them. False when the queue is
  // empty.
  bool Take(std::vector<uint8_t>& out, std::optional<PictureTiming>* timing = nullptr);

  // The stream's codec parameters as the encoder describes them (its global header among
  // them), set before its first picture; null for an encoder whose stream carries its parameter
  // sets in band. Owned by whoever made them, through the deleter they came with.
  void SetStreamParameters(std::shared_ptr<const AVCodecParameters> parameters);
  std::shared_ptr<const AVCodecParameters> StreamParameters();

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
  bool Store(const uint8_t* bytes, size_t length, const std::optional<PictureTiming>& timing);

  std::recursive_mutex mutex_;
  std::vector<ElementPtr> ring_;  // size is the capacity, a power of two
  size_t head_ = 0;
  size_t count_ = 0;
  uint32_t putCount_ = 0;
  uint32_t expectedFrames_ = 0;
  std::vector<int64_t> pictureTimes_;
  std::shared_ptr<const AVCodecParameters> parameters_;
  JobSignal* signal_ = nullptr;
};

}  // namespace quarvix
