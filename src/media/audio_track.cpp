/*
 * Holds AudioTrack's shared defaults: an empty first error for tracks that report none, and the
 * count of other sound tracks.
 */
#include "media/audio_track.h"

#include "media/media_source.h"

namespace quarvix {

const std::string& AudioTrack::firstError() const {
  static const std::string none;
  return none;
}

void AudioTrack::CountSoundTracks(const MediaSource& source) {
  otherSoundTracks_ = 0;
  const AVFormatContext* format = source.format();
  // Counts audio streams other than the one carried over; without a format context the count stays
  // 0.
  for (unsigned i = 0; format && i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
        format->streams[i] != source.audio())
      ++otherSoundTracks_;
}

}  // namespace quarvix
