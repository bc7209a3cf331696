/*
 * Sets up and runs the output file around a video encoder. Open describes the output format, opens
 * an audio source, creates the temporary output and attaches the file with its tags. The caller
 * then adds its video stream; Begin adds the audio stream and starts the file. After each picture,
 * AfterSample checks the output still exists, writes audio up to the video's end and reports
 * progress. Finish closes the audio, logs damage and left-out notes, and finishes the file. Audio
 * that is wanted but cannot be opened fails the whole session.
 */
#include "media/writing_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "media/audio_copier.h"
#include "media/audio_transcoder.h"
#include "media/encode_progress.h"
#include "media/encode_timing.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"
#include "platform/temporary_output.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

// How often the output's presence is checked, in samples.
constexpr uint32_t kPresenceCheckSamples = 25;

}  // namespace

uint32_t WritingSession::Open() {
  if (!DescribeOutput(job_, format_)) return kEFail;
  // Audio is skipped when the source has none, or when a job description asks not to keep sound;
  // with no description, sound is kept.
  if (job_.hasAudio != 0 && !(job_.description && !job_.description->keepSound)) {
    // Copied when it can be: no loss, no cost. A speed-up needs the audio re-encoded.
    bool opened = false;
    if (format_.step <= 1) {
      auto copier = std::make_unique<AudioCopier>();
      // If the copier fails to open, it is discarded and the transcoder is tried instead.
      if (copier->Open(job_.input, job_.state->mp4.VideoTrackId(), format_.shift)) {
        opened = true;
        audio_ = std::move(copier);
      }
    }
    if (!opened) {
      auto transcoder = std::make_unique<AudioTranscoder>();
      opened =
          transcoder->Open(job_.input, job_.state->mp4.VideoTrackId(), format_.step, format_.shift);
      audio_ = std::move(transcoder);
    }
    // Without its audio the file would be incomplete, so it is not written at all.
    if (!opened) {
      ReportFailure(job_, StatusCode::kDamagedInput, "media",
                    "Error opening input file for audio.");
      return kEFail;
    }
  }
  // The file reports error 0 as a warning; any other error is logged as a write failure whose
  // status comes from the error.
  file_.SetErrorReporter([this](int error, const std::string& line) {
    if (error == 0)
      LogLine(job_, LogLevel::kWarning, "media", line);
    else
      ReportFailure(job_, WriteFailureCode(error), "media", line);
  });
  TemporaryOutput* output = job_.output.get();
  if (!output) return kEFail;
  // Create returns an errno-style code, which is used both for the message and for the status.
  if (const int error = output->Create()) {
    const std::string line = "Cannot create output file in <" + output->folder().string() +
                             ">: " + std::strerror(error) + "\n";
    ReportFailure(job_, WriteFailureCode(error), "media", line);
    return kEFail;
  }
  if (const uint32_t failure = file_.Attach(output->fd(), output->path())) return failure;
  for (const auto& [key, value] : job_.outputTags) file_.AddMetadataKey(key, value);
  return 0;
}

uint32_t WritingSession::Begin() {
  if (audio_ && !audio_->AddStream(file_)) return kEFail;
  return file_.Begin();
}

uint32_t WritingSession::AfterSample(uint32_t written, int64_t videoEnd) {
  // Writing on into a file that someone deleted (or whose folder went) only wastes the time.
  if (written % kPresenceCheckSamples == 0 && job_.output && !job_.output->StillThere()) {
    const std::string line = "Cannot write output file <" + job_.output->path().string() +
                             ">: it was deleted while it was written (" + std::strerror(ENOENT) +
                             ")\n";
    ReportFailure(job_, StatusCode::kCannotWrite, "media", line);
    return kEFail;
  }
  if (audio_) {
    StageControl& encode = job_.state->stage(kStageEncode);
    // Pump writes audio up to videoEnd and can be stopped by the encode stage's stop request; a
    // stop gives its own exit code, unlike a failure.
    switch (audio_->Pump(videoEnd, file_, [&] { return encode.StopRequested(); })) {
      case AudioResult::kStopped:
        return kStoppedInAudio;
      case AudioResult::kFailed:
        return kEFail;
      case AudioResult::kOk:
        break;
    }
  }
  ReportFrameProgress(job_, written);
  return 0;
}

uint32_t WritingSession::Finish(uint32_t written) {
  // An output without a single picture is no video.
  if (written == 0) return kEFail;
  if (audio_) {
    StageControl& encode = job_.state->stage(kStageEncode);
    // Finish writes the rest of the audio, with the same stop and failure mapping as Pump.
    switch (audio_->Finish(file_, [&] { return encode.StopRequested(); })) {
      case AudioResult::kStopped:
        return kStoppedInAudio;
      case AudioResult::kFailed:
        return kEFail;
      case AudioResult::kOk:
        break;
    }
    // Damage is reported only once the audio has finished successfully, so a stopped or failed run
    // logs none.
    ReportDamagedAudio();
  }
  ReportProgress(job_, 100.0f);
  const uint32_t code = file_.Finish();
  // Notes about left-out sound are logged only when the file was finished successfully.
  if (code == 0) ReportLeftOut();
  return code;
}

int64_t WritingSession::VideoTime(uint32_t samples) const {
  // The first picture's time plus `samples` nominal samples, in 100 ns units. For example, with
  // time base 1/90000 and 3600 ticks per frame, 25 samples are 90000 ticks, or 1 s past the first
  // picture.
  return format_.PictureTime(0) + av_rescale_q(int64_t{samples} * format_.frameTicks,
                                               format_.timeBase, AVRational{1, 10000000});
}

void WritingSession::ReportDamagedAudio() {
  const std::string path = job_.inputPath.string();
  // Giving up outranks damaged packets; only one of the two messages is logged.
  if (audio_->gaveUp()) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "media: the audio of <%s> could not be decoded after %.1f s (%s); the output "
                  "has no sound from there on.",
                  path.c_str(), audio_->keptTime() / 1e7, audio_->firstError().c_str());
    LogLine(job_, LogLevel::kWarning, "media", line);
  } else if (audio_->damagedPackets() > 0) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "media: %lld damaged audio packets of <%s> were replaced by silence (%s).",
                  static_cast<long long>(audio_->damagedPackets()), path.c_str(),
                  audio_->firstError().c_str());
    LogLine(job_, LogLevel::kWarning, "media", line);
  }
}

void WritingSession::ReportLeftOut() {
  for (const std::string& note : job_.outputNotes) LogLine(job_, LogLevel::kWarning, "media", note);
  // When sound was dropped on purpose, nothing about sound tracks is logged; the notes above still
  // are.
  if (job_.description && !job_.description->keepSound) return;
  const std::string name = job_.inputPath.filename().string();
  if (!audio_ && !job_.unreadableSound.empty()) {
    const std::string line =
        name + ": the sound track (" + job_.unreadableSound + ") cannot be read; it is left out.";
    LogLine(job_, LogLevel::kWarning, "media", line);
  }
  if (!audio_) return;
  static const char* const kOrdinals[] = {"second",  "third",  "fourth", "fifth", "sixth",
                                          "seventh", "eighth", "ninth",  "tenth"};
  // Track index i is sound track i + 2; the first nine use ordinals up to "tenth", and i = 9
  // becomes "sound track 11".
  for (int i = 0; i < audio_->otherSoundTracks(); ++i) {
    const std::string which = i < static_cast<int>(std::size(kOrdinals))
                                  ? std::string("the ") + kOrdinals[i] + " sound track"
                                  : "sound track " + std::to_string(i + 2);
    LogLine(job_, LogLevel::kWarning, "media", name + ": " + which + " is left out.");
  }
  if (const std::string layout = audio_->mixedDownFrom(); !layout.empty()) {
    LogLine(job_, LogLevel::kInfo, "media", name + ": " + layout + " sound mixed down to stereo.");
  }
}

}  // namespace quarvix
