#include "media/audio_copier.h"

#include <cstdint>

#include "media/output_file.h"

namespace quarvix {
namespace {

constexpr AVRational k100ns{1, 10000000};

}  // namespace

bool AudioCopier::Open(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId,
                       int64_t shift) {
  if (!source_.Open(input, videoTrackId, nullptr, MediaSource::Depth::kHeader) ||
      !source_.audio() || source_.audio()->codecpar->codec_id != AV_CODEC_ID_AAC)
    return false;
  sourceStream_ = source_.audio();
  CountSoundTracks(source_);
  // Only the audio is read here; the demuxer skips everything else.
  for (unsigned i = 0; i < source_.format()->nb_streams; ++i)
    if (source_.format()->streams[i] != sourceStream_)
      source_.format()->streams[i]->discard = AVDISCARD_ALL;
  // The sound keeps its place on the source's timeline, as the video does, so sound and picture
  // stay as they were (a late start included).
  origin_ = -av_rescale_q(shift, k100ns, sourceStream_->time_base);
  packet_.reset(av_packet_alloc());
  return packet_ != nullptr;
}

bool AudioCopier::AddStream(OutputFile& output) {
  outputStream_ = output.CopyStream(sourceStream_);
  return outputStream_ != nullptr;
}

AudioResult AudioCopier::Pump(int64_t until, OutputFile& output,
                              const std::function<bool()>& stopRequested) {
  bool stopped = false;
  if (!CopyUntil(av_rescale_q(until, k100ns, sourceStream_->time_base), output, stopRequested,
                 stopped))
    return AudioResult::kFailed;
  return stopped ? AudioResult::kStopped : AudioResult::kOk;
}

AudioResult AudioCopier::Finish(OutputFile& output, const std::function<bool()>& stopRequested) {
  bool stopped = false;
  if (!CopyUntil(INT64_MAX, output, stopRequested, stopped)) return AudioResult::kFailed;
  return stopped ? AudioResult::kStopped : AudioResult::kOk;
}

bool AudioCopier::CopyUntil(int64_t limit, OutputFile& output,
                            const std::function<bool()>& stopRequested, bool& stopped) {
  for (;;) {
    if (!holding_) {
      if (sourceEnded_) return true;
      if (stopRequested && stopRequested()) {
        stopped = true;
        return true;
      }
      if (av_read_frame(source_.format(), packet_.get()) < 0) {
        sourceEnded_ = true;
        return true;
      }
      if (packet_->stream_index != sourceStream_->index) {
        av_packet_unref(packet_.get());
        continue;
      }
      holding_ = true;
    }
    const int64_t start = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
    // A packet that starts at or after the limit waits for the video to get there.
    if (start != AV_NOPTS_VALUE && start - origin_ >= limit) return true;
    if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= origin_;
    if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= origin_;
    packet_->pos = -1;
    holding_ = false;
    const uint32_t written = output.Write(*packet_, outputStream_, sourceStream_->time_base);
    av_packet_unref(packet_.get());
    if (written != 0) return false;
  }
}

}  // namespace quarvix
