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

  // Opens the source audio (unless disabled or absent: copied when it is AAC and the video
  // keeps its pace, else re-encoded), describes the output and creates the file. 0, or the failure code; the failures that are the user's business are logged, and an
  // output file held by another program also clears the encode stage's running flag and
  // aborts the job.
  uint32_t Open();
  const OutputFormat& format() const { return format_; }
  OutputFile& file() { return file_; }
  // Adds the audio stream (if any) and writes the header, after the video stream was added.
  uint32_t Begin();

  // After video sample `written` - 1 went out, ending at `videoEnd` (100 ns units): audio up to
  // that time, then progress. 0, kStoppedInAudio, or a failure code.
  uint32_t AfterSample(uint32_t written, int64_t videoEnd);
  // The remaining audio up to `videoEnd`, the 100 % report and the file's index. 0 or a
  // failure code.
  uint32_t Finish(uint32_t written, int64_t videoEnd);

  // The end of `samples` video samples of the nominal length, in 100 ns units.
  int64_t VideoTime(uint32_t samples) const;

 private:
  uint32_t Failure() const;
  // The log line about source audio that could not be decoded, if any.
  void ReportDamagedAudio();

  StampJob& job_;
  OutputFormat format_;
  OutputFile file_;
  // The source's audio, copied or re-encoded; none when the output has no sound.
  std::unique_ptr<AudioTrack> audio_;
};

}  // namespace quarvix
