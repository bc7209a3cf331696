/*
 * Runs the software H.264 encode over the stamped frames. It describes the output, checks that
 * FitsSlot accepts its size and opens a VideoEncoder at the job's bit rate, and it gives the
 * encoder's stream parameters to the job state before any packet exists. Then it fetches pictures
 * in order, gives each a presentation time and encodes it in place. Every packet leaves through
 * one sink that copies its times and key flag into frames.Put, and the stream ends with a flush
 * that gives the last picture lastDuration.
 */
#include "media/x264_encode.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "media/encode_timing.h"
#include "media/output_format.h"
#include "media/video_encoder.h"
#include "pipeline/frame_pool.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "pipeline/stamped_frames.h"

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};

}  // namespace

uint32_t EncodeWithX264(StampJob& job, StampedFrames& frames) {
  OutputFormat format;
  // Every decoder delivers its pictures at the output size.
  if (!DescribeOutput(job, format) || !FitsSlot(job.outputWidth, job.outputHeight)) {
    ReportFailure(job, StatusCode::kCodecFailure, "media",
                  "media: the output of <" + job.inputPath.string() + "> has no usable size");
    return kEFail;
  }
  VideoEncoder encoder;
  std::string reason;
  if (!encoder.Open(format, job.bitrate, &reason)) {
    char size[40];
    std::snprintf(size, sizeof size, "%d x %d", format.width, format.height);
    const std::string line = "media: the H.264 encoder refused the pictures of <" +
                             job.inputPath.string() + "> (" + size + "): " + reason + ".";
    ReportFailure(job, StatusCode::kCodecFailure, "media", line);
    return kEFail;
  }
  auto parameters = encoder.Parameters();
  if (!parameters) return kEFail;
  // Before the first picture: the writer describes the stream by it.
  job.state->encoded.SetStreamParameters(std::move(parameters));
  const PacketSink toWriter = [&frames](const AVPacket& packet) {
    const PictureTiming timing{.pts = packet.pts,
                               .dts = packet.dts,
                               .duration = packet.duration,
                               .key = (packet.flags & AV_PKT_FLAG_KEY) != 0};
    return frames.Put(packet.data, static_cast<size_t>(packet.size), timing);
  };

  // The nominal last-picture length, converted from 100 ns units into the stream's time base and
  // kept at 1 tick or more: 400000 (40 ms) at 1/90000 gives 3600.
  const int64_t lastDuration =
      std::max<int64_t>(1, av_rescale_q(format.lastFrameDuration, k100ns, format.timeBase));
  int64_t lastPts = AV_NOPTS_VALUE;
  for (uint32_t n = 0;; ++n) {
    // A stop seen between pictures returns before any flush.
    if (frames.StopRequested()) return kStoppedBetweenFrames;
    int64_t time = -1;
    const uint8_t* picture = frames.Fetch(n, &time);
    if (!picture) {
      // A null picture ends the loop, and the encoder is flushed only when no stop caused it.
      if (frames.Stopped()) return kStoppedWaitingForFrame;
      return encoder.Flush(toWriter, lastDuration);
    }
    const int64_t pts = PresentationTime(time, format, lastPts);
    lastPts = pts;
    // A stamped slot is written by nobody until it is freed, so the encoder reads it in place.
    const uint32_t failure = encoder.Encode(picture, pts, toWriter);
    // The slot is released before the failure check, so a failed picture still frees its slot.
    frames.Release(n);
    if (failure) return failure;
  }
}

}  // namespace quarvix
