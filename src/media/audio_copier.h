// The source's AAC audio copied into the output packet for packet: no generation loss and no
// encoding cost. Used when the audio is AAC already and the video keeps its pace.
#pragma once

#include <memory>

#include "media/audio_track.h"
#include "media/ffmpeg_holders.h"
#include "media/media_source.h"

namespace quarvix {

class AudioCopier : public AudioTrack {
 public:
  // Opens the source's audio (beside the video track `videoTrackId`); its times move by `shift`
  // (100 ns units) onto the output's timeline, as the video's do. False when it cannot be read
  // or is not AAC (then it has to be re-encoded).
  bool Open(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId, int64_t shift);

  bool AddStream(OutputFile& output) override;
  AudioResult Pump(int64_t until, OutputFile& output,
                   const std::function<bool()>& stopRequested) override;
  AudioResult Finish(OutputFile& output, const std::function<bool()>& stopRequested) override;

 private:
  // Copies packets that start before `limit` (in the audio stream's time base, on the output's
  // timeline); false on a write failure.
  bool CopyUntil(int64_t limit, OutputFile& output, const std::function<bool()>& stopRequested,
                 bool& stopped);

  MediaSource source_;
  const AVStream* sourceStream_ = nullptr;
  const AVStream* outputStream_ = nullptr;
  PacketPtr packet_;
  bool holding_ = false;  // packet_ holds a read packet not yet written
  bool sourceEnded_ = false;
  // The source time that the output's time 0 stands for.
  int64_t origin_ = 0;  // in the audio stream's time base
};

}  // namespace quarvix
