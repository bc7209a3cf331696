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
  // Opens the source's audio; its timing keeps its distance to the video track `videoTrackId`.
  // False when it cannot be read or is not AAC (then it has to be re-encoded).
  bool Open(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId);

  bool AddStream(OutputFile& output) override;
  AudioResult Pump(int64_t videoEnd, OutputFile& output,
                   const std::function<bool()>& stopRequested) override;
  bool Finish(int64_t videoEnd, OutputFile& output) override;

 private:
  // Copies packets that start before `limit` (100 ns units); false on a write failure.
  bool CopyUntil(int64_t limit, OutputFile& output, const std::function<bool()>& stopRequested,
                 bool& stopped);

  MediaSource source_;
  const AVStream* sourceStream_ = nullptr;
  const AVStream* outputStream_ = nullptr;
  PacketPtr packet_;
  bool holding_ = false;  // packet_ holds a read packet not yet written
  bool sourceEnded_ = false;
  // The source time that the output's time 0 stands for: the start of its video.
  int64_t origin_ = 0;  // in the audio stream's time base
};

}  // namespace quarvix
