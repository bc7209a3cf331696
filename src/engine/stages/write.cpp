#include "engine/stages/write.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "media/annex_b.h"
#include "media/encode_timing.h"
#include "media/h264_picture_parser.h"
#include "media/picture_order.h"
#include "media/writing_session.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

enum class Take { kPicture, kEnded, kStopped };

constexpr AVRational k100ns{1, 10000000};

// Waits for the next picture, the encoder's end or a stop.
Take TakePicture(JobState& state, std::vector<uint8_t>& picture,
                 std::optional<PictureTiming>& timing) {
  StageControl& encode = state.stage(kStageEncode);
  Take take = Take::kStopped;
  while (!state.signal.WaitFor(
      [&] {
        std::lock_guard lock(state.encoded.Lock());
        if (state.encoded.Take(picture, &timing)) {
          take = Take::kPicture;
        } else if (!encode.IsRunning()) {
          // Only an encoder that completed ends the stream; one that was stopped or failed
          // leaves a cut-off file, which is never finished.
          take = encode.Completed() ? Take::kEnded : Take::kStopped;
        } else if (encode.StopRequested()) {
          take = Take::kStopped;
        } else {
          return false;
        }
        return true;
      },
      kWaitSafetyNet)) {
  }
  return take;
}

bool HasIdrSlice(const std::vector<uint8_t>& picture) {
  for (const NalUnit& unit : SplitAnnexB(picture.data(), picture.size()))
    if (unit.type() == kNalIdrSlice) return true;
  return false;
}

class PictureWriter {
 public:
  PictureWriter(WritingSession& session, EncodedQueue& queue) : session_(session), queue_(queue) {}

  uint32_t Add(std::vector<uint8_t> picture, const std::optional<PictureTiming>& timing) {
    if (!stream_) {
      if (const uint32_t failure = Begin(picture)) return failure;
    }
    if (timing) return WriteTimed(picture, *timing);
    PictureInfo info;
    if (!parser_.Parse(picture.data(), picture.size(), info)) {
      // Unreadable slice header: shown after everything before it.
      info = PictureInfo{};
      info.order = std::numeric_limits<int64_t>::max();
      info.reorderDepth = 0;
    }
    if (delay_ < 0) delay_ = info.reorderDepth;
    info.idr = HasIdrSlice(picture);
    order_.Add(info);
    held_.push_back(Held{std::move(picture), info.idr, received_++});
    return WriteReady();
  }

  uint32_t Flush() {
    order_.Flush();
    return WriteReady();
  }

  // Where the video written so far ends, 100 ns units on the output's timeline: the sound goes
  // along as far as that.
  int64_t VideoEnd(uint32_t written) const {
    return timedEnd_ != AV_NOPTS_VALUE ? timedEnd_ : session_.VideoTime(written);
  }

 private:
  struct Held {
    std::vector<uint8_t> data;
    bool key;
    int64_t decodeIndex;
  };

  uint32_t Begin(const std::vector<uint8_t>& first) {
    if (const auto parameters = queue_.StreamParameters()) {
      stream_ = session_.file().AddVideo(session_.format(), parameters.get());
    } else {
      const std::vector<uint8_t> parameterSets = ParameterSets(first.data(), first.size());
      if (parameterSets.empty()) return kEFail;
      stream_ = session_.file().AddVideo(session_.format(), nullptr, parameterSets);
    }
    if (!stream_) return kEFail;
    return session_.Begin();
  }

  uint32_t WriteTimed(const std::vector<uint8_t>& picture, const PictureTiming& timing) {
    const OutputFormat& format = session_.format();
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(picture.size())) < 0) return kEFail;
    std::memcpy(packet->data, picture.data(), picture.size());
    packet->pts = timing.pts;
    packet->dts = timing.dts;
    packet->duration = timing.duration;
    if (timing.key) packet->flags |= AV_PKT_FLAG_KEY;
    const int64_t end = av_rescale_q(timing.pts + timing.duration, format.timeBase, k100ns);
    timedEnd_ = timedEnd_ == AV_NOPTS_VALUE ? end : std::max(timedEnd_, end);
    return session_.file().Write(*packet, stream_, format.timeBase);
  }

  // When the picture shown n-th is shown: at its frame's time where the encoder recorded one,
  // else one nominal sample after the one before.
  int64_t DisplayTime(int64_t n) {
    while (static_cast<int64_t>(shown_.size()) <= n) {
      const int64_t last = shown_.empty() ? AV_NOPTS_VALUE : shown_.back();
      shown_.push_back(
          PresentationTime(queue_.PictureTimeOf(shown_.size()), session_.format(), last));
    }
    return shown_[n];
  }

  uint32_t WriteReady() {
    const OutputFormat& format = session_.format();
    const int64_t ticks = format.frameTicks;
    while (order_.Ready()) {
      const int64_t display = order_.Take();
      Held held = std::move(held_.front());
      held_.pop_front();
      PacketPtr packet(av_packet_alloc());
      if (!packet || av_new_packet(packet.get(), static_cast<int>(held.data.size())) < 0)
        return kEFail;
      std::memcpy(packet->data, held.data.data(), held.data.size());
      packet->pts = DisplayTime(display);
      // Decoding runs `delay` pictures ahead of display, so no picture is decoded after it
      // shows; the first `delay` go one nominal sample apart before the first is shown.
      const int64_t ahead = held.decodeIndex - delay_;
      packet->dts = ahead >= 0 ? DisplayTime(ahead) : DisplayTime(0) + ahead * ticks;
      packet->duration = ticks;
      if (held.key) packet->flags |= AV_PKT_FLAG_KEY;
      if (const uint32_t failure = session_.file().Write(*packet, stream_, format.timeBase))
        return failure;
    }
    return 0;
  }

  WritingSession& session_;
  EncodedQueue& queue_;
  const AVStream* stream_ = nullptr;
  H264PictureParser parser_;
  PictureOrder order_;
  std::deque<Held> held_;
  int64_t received_ = 0;
  int64_t delay_ = -1;
  // Each picture's time in display order, as far as written.
  std::vector<int64_t> shown_;
  // The end of the latest timed picture; none while no picture came with its times.
  int64_t timedEnd_ = AV_NOPTS_VALUE;
};

}  // namespace

uint32_t WriterThread(StampJob& job) {
  JobState& state = *job.state;
  StageControl& encode = state.stage(kStageEncode);
  WritingSession session(job);
  if (const uint32_t failure = session.Open()) return failure;
  PictureWriter writer(session, state.encoded);
  std::vector<uint8_t> picture;
  std::optional<PictureTiming> timing;
  for (uint32_t n = 0;; ++n) {
    if (encode.StopRequested()) return kStoppedBetweenFrames;
    const Take take = TakePicture(state, picture, timing);
    if (take == Take::kStopped) return kStoppedBetweenFrames;
    if (take == Take::kEnded) {
      if (const uint32_t failure = writer.Flush()) return failure;
      return session.Finish(n);
    }
    if (const uint32_t failure = writer.Add(std::move(picture), timing)) return failure;
    picture.clear();
    if (const uint32_t code = session.AfterSample(n + 1, writer.VideoEnd(n + 1))) return code;
  }
}

}  // namespace quarvix
