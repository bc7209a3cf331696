#include "media/audio_transcoder.h"

#include <algorithm>
#include <cstdlib>

#include "media/output_file.h"

namespace quarvix {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
constexpr int64_t kBitsPerSecondPerChannel = 12000 * 8;
// Damaged packets in a row after which the stream is taken as undecodable: about 1.5 s of AAC.
constexpr int kMaxDamagedInARow = 64;

// The source rate when AAC can carry it, else the nearest rate it can.
int ChooseSampleRate(const AVCodec* codec, int sourceRate) {
  if (!codec->supported_samplerates) return sourceRate;
  int best = 0;
  for (const int* rate = codec->supported_samplerates; *rate; ++rate)
    if (best == 0 || std::abs(*rate - sourceRate) < std::abs(best - sourceRate)) best = *rate;
  return best;
}

// How a layout is named in a line: "6.1", "5.1(side)", or "10-channel" when only the count is
// known.
std::string LayoutName(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    return std::to_string(layout.nb_channels) + "-channel";
  char name[64] = {};
  if (av_channel_layout_describe(&layout, name, sizeof name) < 0)
    return std::to_string(layout.nb_channels) + "-channel";
  return name;
}

}  // namespace

bool AudioTranscoder::Open(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId,
                           int frameStep, int64_t shift) {
  frameStep_ = std::max(1, frameStep);
  if (!source_.Open(input, videoTrackId, nullptr, MediaSource::Depth::kHeader) || !source_.audio())
    return false;
  sourceStream_ = source_.audio();
  CountSoundTracks(source_);
  // Only the audio is read here; the demuxer skips everything else.
  for (unsigned i = 0; i < source_.format()->nb_streams; ++i)
    if (source_.format()->streams[i] != sourceStream_)
      source_.format()->streams[i]->discard = AVDISCARD_ALL;
  decoder_ = MediaSource::OpenDecoder(sourceStream_, 1);
  frame_.reset(av_frame_alloc());
  chunk_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  resampler_.reset(swr_alloc());
  if (!decoder_ || !frame_ || !chunk_ || !packet_ || !resampler_) return false;

  // The first frame tells what the sound really is, and where it starts.
  const Read first = ReadFrame();
  firstPending_ = first != Read::kEnd;
  sourceEnded_ = !firstPending_;
  const AVChannelLayout& layout = firstPending_ ? frame_->ch_layout : decoder_->ch_layout;
  const int rate = firstPending_ ? frame_->sample_rate : decoder_->sample_rate;
  if (rate <= 0 || layout.nb_channels <= 0 || !OpenEncoder(layout, rate)) return false;

  int64_t start = frameTime_;
  if (start == AV_NOPTS_VALUE) start = sourceStream_->start_time;
  if (start == AV_NOPTS_VALUE) start = 0;
  firstTime_ =
      (av_rescale_q(start, sourceStream_->time_base, AVRational{1, kTicksPerSecond}) + shift) /
      frameStep_;
  const int64_t firstSample = SamplesAt(firstTime_);
  startSamples_ = std::max<int64_t>(firstSample, 0);
  trimSamples_ = std::max<int64_t>(-firstSample, 0);

  fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels,
                                  encoder_->frame_size));
  if (!fifo_) return false;
  chunk_->format = encoder_->sample_fmt;
  chunk_->sample_rate = encoder_->sample_rate;
  chunk_->nb_samples = encoder_->frame_size;
  return av_channel_layout_copy(&chunk_->ch_layout, &encoder_->ch_layout) >= 0 &&
         av_frame_get_buffer(chunk_.get(), 0) >= 0;
}

bool AudioTranscoder::OpenEncoder(const AVChannelLayout& layout, int rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return false;
  // The source's own layout where the encoder takes it (FFmpeg's encoder writes a program
  // configuration for the layouts AAC has no number for), else stereo.
  for (const bool mixDown : {false, true}) {
    if (mixDown && layout.nb_channels <= 2) return false;
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) return false;
    if (mixDown)
      av_channel_layout_default(&encoder_->ch_layout, 2);
    else if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&encoder_->ch_layout, layout.nb_channels);
    else if (av_channel_layout_copy(&encoder_->ch_layout, &layout) < 0)
      return false;
    encoder_->sample_rate = ChooseSampleRate(codec, rate);
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->bit_rate = kBitsPerSecondPerChannel * encoder_->ch_layout.nb_channels;
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    // MP4 keeps the decoder configuration in the sample entry.
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder_.get(), codec, nullptr) >= 0) {
      if (mixDown) mixedDownFrom_ = LayoutName(layout);
      return true;
    }
  }
  return false;
}

bool AudioTranscoder::AddStream(OutputFile& output) {
  outputStream_ = output.AddAudio(encoder_.get());
  return outputStream_ != nullptr;
}

AudioResult AudioTranscoder::Pump(int64_t until, OutputFile& output,
                                  const std::function<bool()>& stopRequested) {
  while (!sourceEnded_ && firstTime_ + keptTime_ <= until) {
    if (stopRequested()) return AudioResult::kStopped;
    if (!ReadAndKeep()) return AudioResult::kFailed;
  }
  return Encode(SamplesAt(until) - startSamples_, false, output) ? AudioResult::kOk
                                                                 : AudioResult::kFailed;
}

AudioResult AudioTranscoder::Finish(OutputFile& output,
                                    const std::function<bool()>& stopRequested) {
  // What runs on after the last picture is the source's too; it goes out as it is read, so a
  // long tail never piles up in memory.
  while (!sourceEnded_) {
    if (stopRequested && stopRequested()) return AudioResult::kStopped;
    if (!ReadAndKeep() || !Encode(INT64_MAX, false, output)) return AudioResult::kFailed;
  }
  // What the resampler still holds (only when it converts the rate).
  if (swr_is_initialized(resampler_.get())) {
    FramePtr rest(av_frame_alloc());
    if (!rest) return AudioResult::kFailed;
    rest->format = encoder_->sample_fmt;
    rest->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&rest->ch_layout, &encoder_->ch_layout) < 0)
      return AudioResult::kFailed;
    if (swr_convert_frame(resampler_.get(), rest.get(), nullptr) >= 0 && rest->nb_samples > 0 &&
        av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(rest->extended_data),
                            rest->nb_samples) < rest->nb_samples)
      return AudioResult::kFailed;
  }
  if (!Encode(INT64_MAX, true, output) || avcodec_send_frame(encoder_.get(), nullptr) < 0 ||
      !Drain(output))
    return AudioResult::kFailed;
  return AudioResult::kOk;
}

bool AudioTranscoder::ReadAndKeep() {
  if (!firstPending_ && ReadFrame() == Read::kEnd) {
    sourceEnded_ = true;
    return true;
  }
  firstPending_ = false;
  const bool keep = decodedFrames_ % frameStep_ == 0;
  ++decodedFrames_;
  const bool kept = !keep || Keep(*frame_);
  av_frame_unref(frame_.get());
  return kept;
}

AudioTranscoder::Read AudioTranscoder::ReadFrame() {
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == 0) {
      damagedInARow_ = 0;
      frameTime_ = frame_->best_effort_timestamp;
      return Read::kFrame;
    }
    if (received == AVERROR_EOF || decoderDrained_) return Read::kEnd;
    if (received != AVERROR(EAGAIN)) {
      // A frame the decoder could not rebuild: its packet is already counted below.
      continue;
    }
    if (av_read_frame(source_.format(), packet_.get()) < 0) {
      avcodec_send_packet(decoder_.get(), nullptr);
      decoderDrained_ = true;
      continue;
    }
    if (packet_->stream_index != sourceStream_->index) {
      av_packet_unref(packet_.get());
      continue;
    }
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    int decoded = sent;
    if (sent >= 0) {
      // The AAC decoder reports a broken packet when its frame is taken.
      decoded = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (decoded == 0 || decoded == AVERROR(EAGAIN)) {
        av_packet_unref(packet_.get());
        if (decoded == AVERROR(EAGAIN)) continue;
        damagedInARow_ = 0;
        frameTime_ = frame_->best_effort_timestamp;
        return Read::kFrame;
      }
    }
    // A damaged packet: silence of its length keeps the rest of the sound in step.
    int64_t samples = av_rescale_q(packet_->duration, sourceStream_->time_base,
                                   AVRational{1, decoder_->sample_rate});
    if (samples <= 0) samples = decoder_->frame_size > 0 ? decoder_->frame_size : 1024;
    frameTime_ = packet_->pts;
    av_packet_unref(packet_.get());
    if (firstError_.empty()) firstError_ = ErrorText(decoded);
    ++damagedPackets_;
    if (++damagedInARow_ > kMaxDamagedInARow) {
      gaveUp_ = true;
      return Read::kEnd;
    }
    if (!Silence(samples)) return Read::kEnd;
    return Read::kDamaged;
  }
}

bool AudioTranscoder::Silence(int64_t samples) {
  av_frame_unref(frame_.get());
  frame_->format = decoder_->sample_fmt;
  frame_->sample_rate = decoder_->sample_rate;
  frame_->nb_samples = static_cast<int>(samples);
  if (av_channel_layout_copy(&frame_->ch_layout, &decoder_->ch_layout) < 0 ||
      av_frame_get_buffer(frame_.get(), 0) < 0)
    return false;
  av_samples_set_silence(frame_->extended_data, 0, frame_->nb_samples,
                         frame_->ch_layout.nb_channels, decoder_->sample_fmt);
  return true;
}

bool AudioTranscoder::Keep(const AVFrame& frame) {
  if (frame.sample_rate <= 0 || frame.nb_samples <= 0) return true;
  FramePtr converted;
  int rc = 0;
  // The resampler sets itself up from the first frame; a source that changes its format on the
  // way needs it set up anew, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    converted.reset(av_frame_alloc());
    if (!converted) return false;
    converted->format = encoder_->sample_fmt;
    converted->sample_rate = encoder_->sample_rate;
    if (av_channel_layout_copy(&converted->ch_layout, &encoder_->ch_layout) < 0) return false;
    rc = swr_convert_frame(resampler_.get(), converted.get(), &frame);
    if (rc != AVERROR_INPUT_CHANGED && rc != AVERROR_OUTPUT_CHANGED) break;
    swr_close(resampler_.get());
  }
  if (rc < 0) return false;
  if (converted->nb_samples > 0 &&
      av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->extended_data),
                          converted->nb_samples) < converted->nb_samples)
    return false;
  // Sound from before the output's 0 has no place in it.
  if (trimSamples_ > 0) {
    const int drop =
        static_cast<int>(std::min<int64_t>(trimSamples_, av_audio_fifo_size(fifo_.get())));
    av_audio_fifo_drain(fifo_.get(), drop);
    trimSamples_ -= drop;
  }
  keptTime_ += av_rescale(frame.nb_samples, kTicksPerSecond, frame.sample_rate);
  return true;
}

bool AudioTranscoder::Encode(int64_t limit, bool final, OutputFile& output) {
  const int frameSize = encoder_->frame_size;
  for (;;) {
    const int64_t room = limit - encoded_;
    const int count = static_cast<int>(std::min<int64_t>(
        {frameSize, av_audio_fifo_size(fifo_.get()), std::max<int64_t>(room, 0)}));
    // Only the last frame handed to the encoder may be short.
    if (count <= 0 || (count < frameSize && !final)) return true;
    if (av_frame_make_writable(chunk_.get()) < 0) return false;
    chunk_->nb_samples = count;
    if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(chunk_->extended_data), count) <
        count)
      return false;
    chunk_->pts = startSamples_ + encoded_;
    encoded_ += count;
    if (avcodec_send_frame(encoder_.get(), chunk_.get()) < 0 || !Drain(output)) return false;
    if (count < frameSize) return true;
  }
}

bool AudioTranscoder::Drain(OutputFile& output) {
  for (;;) {
    const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return false;
    if (output.Write(*packet_, outputStream_, encoder_->time_base) != 0) return false;
  }
}

int64_t AudioTranscoder::SamplesAt(int64_t time) const {
  return av_rescale(time, encoder_->sample_rate, kTicksPerSecond);
}

}  // namespace quarvix
