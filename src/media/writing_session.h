// What the software encode thread and the writer thread share around their video: the output
// file with its format, the audio carried along, the progress reports and the stop codes.
#pragma once

#include <cstdint>
#include <memory>

#include "media/audio_track.h"
#include "media/output_file.h"
#include "media/output_format.h"

namespace quarvix {

struct StampJob;

class WritingSession {
 public:
  explicit WritingSession(StampJob& job) : job_(job) {}

  // Describes the output, opens the source audio (unless disabled or absent: copied when it is
  // AAC and the video keeps its pace, else re-encoded) and creates the file. 0, or the failure
  // code; the failures that are the user's business are logged.
  uint32_t Open();
  const OutputFormat& format() const { return format_; }
  OutputFile& file() { return file_; }
  // Adds the audio stream (if any) and writes the header, after the video stream was added.
  uint32_t Begin();

  // After video sample `written` - 1 went out, ending at `videoEnd` (100 ns units): audio up to
  // that time, then progress. 0, kStoppedInAudio, or a failure code.
  uint32_t AfterSample(uint32_t written, int64_t videoEnd);
  // The rest of the source's audio (also what runs on after the last picture), the 100 %
  // report and the file's index; then one line for each part of the source's sound that the
  // output does not carry as it was. 0, kStoppedInAudio, or a failure code.
  uint32_t Finish(uint32_t written);

  // The end of `samples` video samples of the nominal length from the first picture's place on
  // the output's timeline, in 100 ns units.
  int64_t VideoTime(uint32_t samples) const;

 private:
  // The log line about source audio that could not be decoded, if any.
  void ReportDamagedAudio();
  // The job's notes on what the output does not keep as it was, and the lines about sound
  // tracks left out and a layout mixed down.
  void ReportLeftOut();

  StampJob& job_;
  OutputFormat format_;
  OutputFile file_;
  // The source's audio, copied or re-encoded; none when the output has no sound.
  std::unique_ptr<AudioTrack> audio_;
};

}  // namespace quarvix
