// A source file opened for reading with libavformat: its demuxer and its first video and audio
// streams, with the decoder set-up the probe, the decoder and the audio path share.
#pragma once

#include <filesystem>
#include <string>

#include "media/ffmpeg_holders.h"

namespace quarvix {

class MediaSource {
 public:
  // How much Open learns about the streams.
  enum class Depth {
    // What the container's header says: enough to copy packets or open decoders.
    kHeader,
    // Also what only decoding the first packets tells (field order, pixel aspect, colour tags,
    // delay); costs tens of milliseconds at 1080p.
    kStreams,
  };

  // Opens the file and reads its streams to the depth asked. False when it cannot be read, with
  // the demuxer's reason in `error` when one is given.
  bool Open(const std::filesystem::path& path, std::string* error = nullptr,
            Depth depth = Depth::kStreams);

  AVFormatContext* format() const { return format_.get(); }
  // The first stream of each kind, or nullptr.
  AVStream* video() const { return video_; }
  AVStream* audio() const { return audio_; }

  // The video stream's nominal frame rate (average, else the container's base rate); 0/1 when
  // the file states neither.
  AVRational FrameRate() const;

  // A decoder for one of the streams; threads 0 lets FFmpeg choose. nullptr on failure.
  static CodecContextPtr OpenDecoder(const AVStream* stream, int threads);

 private:
  InputFormatPtr format_;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
};

// FFmpeg's text for an error code.
std::string ErrorText(int error);

}  // namespace quarvix
