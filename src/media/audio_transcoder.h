// The output's audio: the source's first audio stream decoded and re-encoded as AAC, from where
// it starts against the video to where it ends. With a frame step s only every s-th decoded
// source frame is kept, and the kept frames follow each other without gaps, so the audio speeds
// up with the video.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/audio_track.h"
#include "media/ffmpeg_holders.h"
#include "media/media_source.h"

namespace quarvix {

class OutputFile;

class AudioTranscoder : public AudioTrack {
 public:
  // Opens the source's audio (beside the video track `videoTrackId`) and an AAC encoder at
  // 12,000 bytes per second per channel, with the rate and channel layout of the first decoded
  // frame (a container's header can claim other ones); a layout the encoder cannot take is mixed
  // down to stereo. Source times move by `shift` (100 ns units) onto the output's timeline and
  // run `frameStep` times faster, as the video's do. False when the audio cannot be read or
  // encoded.
  bool Open(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId, int frameStep,
            int64_t shift);
  bool AddStream(OutputFile& output) override;

  // Reads source audio until the kept audio reaches past `until` (100 ns units: the end of the
  // video written so far) and writes it up to there; the rest waits for the next call.
  // `stopRequested` is asked before each read. A packet that cannot be decoded is replaced by
  // silence of its length, so sound and picture stay in step; the end of the source audio, or
  // a stream that keeps failing, ends the audio for the rest of the file.
  AudioResult Pump(int64_t until, OutputFile& output,
                   const std::function<bool()>& stopRequested) override;
  // Reads and writes the rest of the source's audio and drains the encoder.
  AudioResult Finish(OutputFile& output, const std::function<bool()>& stopRequested) override;

  int64_t damagedPackets() const override { return damagedPackets_; }
  bool gaveUp() const override { return gaveUp_; }
  int64_t keptTime() const override { return keptTime_; }
  const std::string& firstError() const override { return firstError_; }
  std::string mixedDownFrom() const override { return mixedDownFrom_; }

 private:
  enum class Read { kFrame, kDamaged, kEnd };
  // The next decoded source frame into frame_, or a damaged packet (then frame_ holds silence
  // of its length), or the end of the audio; frameTime_ is its time in the source stream.
  Read ReadFrame();
  bool Silence(int64_t samples);
  // Opens the encoder for audio of `layout` at `rate`.
  bool OpenEncoder(const AVChannelLayout& layout, int rate);
  // Takes the next source frame (the one Open read first, then the next one read) and keeps it
  // when the frame step does. False on a failure.
  bool ReadAndKeep();
  bool Keep(const AVFrame& frame);
  // Encodes buffered audio in encoder-sized frames up to `limit` samples in all (the last frame
  // may be short when `final` is set) and writes the packets.
  bool Encode(int64_t limit, bool final, OutputFile& output);
  bool Drain(OutputFile& output);
  int64_t SamplesAt(int64_t time) const;

  MediaSource source_;
  CodecContextPtr decoder_;
  CodecContextPtr encoder_;
  SwrPtr resampler_;
  AudioFifoPtr fifo_;
  FramePtr frame_;
  FramePtr chunk_;
  PacketPtr packet_;
  const AVStream* sourceStream_ = nullptr;
  const AVStream* outputStream_ = nullptr;
  int frameStep_ = 1;
  int64_t frameTime_ = AV_NOPTS_VALUE;
  bool firstPending_ = false;  // frame_ holds the first frame, read by Open and not yet kept
  // Where the first kept sample lies on the output's timeline (100 ns units; below 0 when the
  // source's sound starts before the output's 0), and in encoder samples from 0; the samples
  // before 0 that are left out.
  int64_t firstTime_ = 0;
  int64_t startSamples_ = 0;
  int64_t trimSamples_ = 0;
  int64_t decodedFrames_ = 0;  // source frames read, kept or not
  int64_t keptTime_ = 0;       // 100 ns units: the length of the kept frames
  int64_t encoded_ = 0;
  bool sourceEnded_ = false;
  bool decoderDrained_ = false;
  int64_t damagedPackets_ = 0;
  int damagedInARow_ = 0;
  bool gaveUp_ = false;
  std::string firstError_;
  std::string mixedDownFrom_;
};

}  // namespace quarvix
