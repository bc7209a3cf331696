// A source file read with libavformat: its demuxer and its video and first audio streams, with
// the decoder set-up the probe, the decoder and the audio path share. It reads through the job's
// open input at an offset of its own, so several sources of one input never disturb each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "media/ffmpeg_holders.h"

namespace quarvix {

class InputFile;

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

  MediaSource() = default;
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  // Reads `input` to the depth asked. The video stream is the track `videoTrackId` (the one the
  // file check chose); 0, or an ID no video stream has, takes the first video stream. False
  // when it cannot be read, with the demuxer's reason in `error` when one is given.
  bool Open(std::shared_ptr<const InputFile> input, uint32_t videoTrackId,
            std::string* error = nullptr, Depth depth = Depth::kStreams);

  AVFormatContext* format() const { return format_.get(); }
  // The chosen video stream and the first audio stream, or nullptr.
  AVStream* video() const { return video_; }
  AVStream* audio() const { return audio_; }

  // The video stream's nominal frame rate (average, else the container's base rate); 0/1 when
  // the file states neither.
  AVRational FrameRate() const;

  // A decoder for one of the streams; threads 0 lets FFmpeg choose. nullptr on failure.
  static CodecContextPtr OpenDecoder(const AVStream* stream, int threads);

 private:
  static int ReadPacket(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  std::shared_ptr<const InputFile> input_;
  int64_t position_ = 0;
  // Declared before the demuxer, so that the demuxer, which reads through it, goes first.
  IoContextPtr io_;
  InputFormatPtr format_;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
};

// FFmpeg's text for an error code.
std::string ErrorText(int error);

}  // namespace quarvix
