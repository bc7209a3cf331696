// The output's audio, whichever way it is made: copied packet for packet from the source, or
// decoded and re-encoded as AAC. The writing threads feed it as their video advances; it keeps
// its place against the video as the source had it, and all of its length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quarvix {

class MediaSource;
class OutputFile;

// What Pump and Finish report.
enum class AudioResult { kOk, kStopped, kFailed };

class AudioTrack {
 public:
  virtual ~AudioTrack() = default;
  // Adds the audio stream to the output (before the output begins).
  virtual bool AddStream(OutputFile& output) = 0;
  // Writes the audio up to `until` (100 ns units on the output's timeline: the end of the video
  // written so far); `stopRequested` is asked before each read.
  virtual AudioResult Pump(int64_t until, OutputFile& output,
                           const std::function<bool()>& stopRequested) = 0;
  // Writes the rest of the source's audio, also what runs on after the last picture, and ends
  // the stream.
  virtual AudioResult Finish(OutputFile& output, const std::function<bool()>& stopRequested) = 0;

  // Source packets replaced by silence so far, and the decoder's reason for the first one.
  virtual int64_t damagedPackets() const { return 0; }
  virtual const std::string& firstError() const;
  // Whether the audio ended early because the stream kept failing; then where (100 ns units).
  virtual bool gaveUp() const { return false; }
  virtual int64_t keptTime() const { return 0; }
  // The source's channel layout ("6.1") when it had to be mixed down to stereo; else empty.
  virtual std::string mixedDownFrom() const { return {}; }

  // The source's sound tracks besides the one carried over.
  int otherSoundTracks() const { return otherSoundTracks_; }

 protected:
  // Notes how many sound tracks `source` has besides its first.
  void CountSoundTracks(const MediaSource& source);

 private:
  int otherSoundTracks_ = 0;
};

}  // namespace quarvix
