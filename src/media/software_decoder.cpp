#include "media/software_decoder.h"

#include <algorithm>
#include <thread>

#include "media/i420_converter.h"
#include "media/media_source.h"
#include "pipeline/decoder_callbacks.h"
#include "pipeline/frame_pool.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

// More than the longest key-frame interval of real cameras (10 s at 60 fps), so a stream that
// starts with pictures that need an earlier key frame still finds its first one.
constexpr int kMaxPacketsWithoutPicture = 1000;

// Where single-frame mode starts decoding and which pictures it skips: frame n lies n frame
// durations after the stream's start; pictures more than half a frame before that are skipped.
struct SeekPlan {
  int64_t seekTo = AV_NOPTS_VALUE;
  int64_t skipBefore = AV_NOPTS_VALUE;
};

// The decoder shares the machine with the encoder, which needs far more: one core decodes
// H.264 several times faster than libx264 encodes it at any size, and frame threads beside it
// would only take turns with the encoder's and hold more pictures. Each frame thread keeps a
// picture and a context of its own (about 35 MB at 3840 x 2160), so larger pictures get one
// thread per four cores rather than FFmpeg's one per core, and their decoding still keeps
// ahead of the encoder's.
int DecoderThreads(int width, int height) {
  constexpr int kFullHdPixels = 1920 * 1088;
  const unsigned cores = std::thread::hardware_concurrency();
  if (int64_t{width} * height > kFullHdPixels) return std::max(1, static_cast<int>(cores / 4));
  return cores >= 8 ? 2 : 1;
}

SeekPlan PlanSeek(const MediaSource& source, int32_t frame) {
  SeekPlan plan;
  const AVRational rate = source.FrameRate();
  const AVStream* video = source.video();
  if (frame <= 0 || rate.num <= 0 || rate.den <= 0) return plan;
  const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
  const int64_t target =
      start + av_rescale_q(int64_t{frame} * rate.den, AVRational{1, rate.num}, video->time_base);
  const int64_t frameTicks = av_rescale_q(rate.den, AVRational{1, rate.num}, video->time_base);
  plan.skipBefore = target - frameTicks / 2;
  // Seek far enough back that a key frame decoded after pictures shown before it cannot jump
  // past the wanted picture.
  plan.seekTo = target - frameTicks * (video->codecpar->video_delay + 1);
  return plan;
}

}  // namespace

DecodeReport DecodeVideo(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId,
                         const DecoderCallbacks& callbacks,
                         const std::function<bool()>& stopRequested) {
  DecodeReport report;
  report.code = static_cast<int>(kEFail);
  MediaSource source;
  // A job's decoder needs only the header; a single frame is found with the stream's delay,
  // which only the first packets tell.
  const MediaSource::Depth depth =
      callbacks.singleFrame ? MediaSource::Depth::kStreams : MediaSource::Depth::kHeader;
  if (!source.Open(input, videoTrackId, &report.firstError, depth) || !source.video())
    return report;
  AVStream* video = source.video();
  const int sourceWidth = video->codecpar->width;
  const int sourceHeight = video->codecpar->height;
  if (sourceWidth <= 0 || sourceHeight <= 0 ||
      !FitsSlot(static_cast<uint32_t>(sourceWidth), static_cast<uint32_t>(sourceHeight)))
    return report;
  // The pictures go into the pool at the output size, scaled on the way if it differs.
  const bool scaled = callbacks.outputWidth > 0 && callbacks.outputHeight > 0;
  const int width = scaled ? static_cast<int>(callbacks.outputWidth) : sourceWidth;
  const int height = scaled ? static_cast<int>(callbacks.outputHeight) : sourceHeight;
  if (!FitsSlot(static_cast<uint32_t>(width), static_cast<uint32_t>(height))) return report;
  // Only the pictures are read here; the demuxer skips everything else.
  for (unsigned i = 0; i < source.format()->nb_streams; ++i)
    if (source.format()->streams[i] != video) source.format()->streams[i]->discard = AVDISCARD_ALL;
  CodecContextPtr decoder =
      MediaSource::OpenDecoder(video, DecoderThreads(sourceWidth, sourceHeight));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!decoder || !frame || !packet || !callbacks.acquireSlot || !callbacks.frameDone)
    return report;
  report.code = 0;

  SeekPlan plan;
  if (callbacks.singleFrame) {
    if (callbacks.setFrameSize)
      callbacks.setFrameSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    plan = PlanSeek(source, callbacks.firstFrame);
    if (plan.seekTo != AV_NOPTS_VALUE)
      av_seek_frame(source.format(), video->index, plan.seekTo, AVSEEK_FLAG_BACKWARD);
  }
  const auto noteError = [&report](int error) {
    if (report.firstError.empty()) report.firstError = ErrorText(error);
  };

  I420Converter converter(width, height);
  int32_t n = callbacks.firstFrame;
  int64_t firstTime = AV_NOPTS_VALUE;
  int packetsWithoutPicture = 0;
  bool draining = false;
  for (;;) {
    if (stopRequested && stopRequested()) return report;
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received == AVERROR_EOF) {
      report.reachedEnd = true;
      return report;
    }
    if (received < 0) {
      // The decoder wants input (or dropped a broken picture): feed the next video packet.
      if (received != AVERROR(EAGAIN)) noteError(received);
      if (draining) {
        if (received == AVERROR(EAGAIN)) {
          report.reachedEnd = true;
          return report;
        }
        continue;
      }
      const int read = av_read_frame(source.format(), packet.get());
      if (read < 0) {
        if (read != AVERROR_EOF) noteError(read);
        avcodec_send_packet(decoder.get(), nullptr);
        draining = true;
      } else {
        // A packet the decoder rejects is skipped; the pictures after it may still decode.
        if (packet->stream_index == video->index) {
          if (packet->flags & AV_PKT_FLAG_DISCARD) ++report.framesLeftOut;
          // A stream that gives no picture at all for this long holds none: end here rather
          // than read millions of undecodable packets.
          if (report.framesDelivered == 0 && ++packetsWithoutPicture > kMaxPacketsWithoutPicture) {
            av_packet_unref(packet.get());
            if (report.firstError.empty()) report.firstError = "no picture in the first packets";
            return report;
          }
          if (const int sent = avcodec_send_packet(decoder.get(), packet.get()); sent < 0)
            noteError(sent);
        }
        av_packet_unref(packet.get());
      }
      continue;
    }
    const int64_t time = frame->best_effort_timestamp;
    if (plan.skipBefore != AV_NOPTS_VALUE && time != AV_NOPTS_VALUE && time < plan.skipBefore) {
      av_frame_unref(frame.get());
      continue;
    }
    uint8_t* slot = callbacks.acquireSlot(n);
    if (!slot) {
      av_frame_unref(frame.get());
      return report;
    }
    // A picture that cannot be converted keeps the slot's old content but still counts, so
    // later frames keep their numbers.
    converter.Convert(*frame, slot);
    av_frame_unref(frame.get());
    if (callbacks.frameTime && time != AV_NOPTS_VALUE) {
      if (firstTime == AV_NOPTS_VALUE) firstTime = time;
      callbacks.frameTime(
          n, av_rescale_q(time - firstTime, video->time_base, AVRational{1, 10000000}));
    }
    callbacks.frameDone(n);
    ++n;
    ++report.framesDelivered;
    if (callbacks.singleFrame) {
      report.reachedEnd = true;
      return report;
    }
  }
}

}  // namespace quarvix
