// The output's audio, whichever way it is made: copied packet for packet from the source, or
// decoded and re-encoded as AAC. The writing threads feed it as their video advances.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quarvix {

class OutputFile;

// What Pump reports.
enum class AudioResult { kOk, kStopped, kFailed };

class AudioTrack {
 public:
  virtual ~AudioTrack() = default;
  // Adds the audio stream to the output (before the output begins).
  virtual bool AddStream(OutputFile& output) = 0;
  // Writes the audio up to videoEnd (100 ns units: the end of the video written so far);
  // `stopRequested` is asked before each read.
  virtual AudioResult Pump(int64_t videoEnd, OutputFile& output,
                           const std::function<bool()>& stopRequested) = 0;
  // Writes what is left up to videoEnd and ends the stream.
  virtual bool Finish(int64_t videoEnd, OutputFile& output) = 0;

  // Source packets replaced by silence so far, and the decoder's reason for the first one.
  virtual int64_t damagedPackets() const { return 0; }
  virtual const std::string& firstError() const;
  // Whether the audio ended early because the stream kept failing; then where (100 ns units).
  virtual bool gaveUp() const { return false; }
  virtual int64_t keptTime() const { return 0; }
};

}  // namespace quarvix
