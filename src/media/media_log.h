// FFmpeg's own messages, taken into the program's log instead of going raw to stderr: warnings
// and errors only (at those levels, module "ffmpeg"), each line prefixed "ffmpeg: <component>: ",
// repeats folded and bursts cut short, so that one damaged file cannot flood the log.
#pragma once

#include <functional>
#include <string>

#include "platform/log.h"

namespace quarvix {

using MediaLogSink = std::function<void(const LogEntry& entry)>;

// From now on FFmpeg's lines go to `sink` (an empty one drops them). Gives the sink it replaces.
MediaLogSink RouteMediaLibraryLog(MediaLogSink sink);

// Routes FFmpeg's lines to a sink for its own lifetime, then back to the one before.
class ScopedMediaLog {
 public:
  explicit ScopedMediaLog(MediaLogSink sink) : previous_(RouteMediaLibraryLog(std::move(sink))) {}
  ~ScopedMediaLog() { RouteMediaLibraryLog(std::move(previous_)); }
  ScopedMediaLog(const ScopedMediaLog&) = delete;
  ScopedMediaLog& operator=(const ScopedMediaLog&) = delete;

 private:
  MediaLogSink previous_;
};

// While it lives, remembers the last error FFmpeg raised on this thread (beside routing it as
// usual), so that a call that failed can say why.
class MediaErrorCapture {
 public:
  MediaErrorCapture();
  ~MediaErrorCapture();
  MediaErrorCapture(const MediaErrorCapture&) = delete;
  MediaErrorCapture& operator=(const MediaErrorCapture&) = delete;

  // The last error's text, without the component; empty when there was none.
  const std::string& last() const { return last_; }

 private:
  friend void NoteMediaError(const std::string& text);
  MediaErrorCapture* previous_;
  std::string last_;
};

}  // namespace quarvix
