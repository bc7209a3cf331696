/*
 * Installs one process-wide FFmpeg log callback and passes its warnings and errors through a
 * single mutex-guarded router to a sink that can be swapped. The callback builds whole lines from
 * each thread's pieces, splits multi-line messages, records errors in the thread's innermost
 * MediaErrorCapture, then hands each line to the router. The router folds consecutive identical
 * lines into one "repeated" line and passes at most eight lines per ten-second window. It reports
 * how many lines it dropped when the window rolls over or the sink is replaced.
 */
#include "media/media_log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace quarvix {

void NoteMediaError(const std::string& text);

namespace {

// At most this many lines in each window; the rest are counted and the count is reported.
constexpr int kLinesPerWindow = 8;
constexpr std::chrono::seconds kWindow{10};

class Route {
 public:
  // Before the swap, the outgoing sink gets its pending repeat and dropped counts. The zeroed
  // window start makes the next Add open a fresh window for the new sink.
  MediaLogSink Swap(MediaLogSink sink) {
    std::lock_guard lock(mutex_);
    // What the old sink is still owed.
    if (sink_) {
      FlushRepeats();
      if (dropped_ > 0) Say(LogLevel::kWarning, DroppedLine());
    }
    last_.clear();
    inWindow_ = 0;
    dropped_ = 0;
    windowStart_ = {};
    std::swap(sink_, sink);
    return sink;
  }

  void Add(LogLevel level, const std::string& component, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!sink_) return;
    const std::string line = "ffmpeg: " + component + ": " + text;
    // A repeat is only counted, and it does not use up the window's allowance until FlushRepeats
    // emits it.
    if (line == last_ && level == lastLevel_) {
      ++repeats_;
      return;
    }
    FlushRepeats();
    last_ = line;
    lastLevel_ = level;
    const auto now = std::chrono::steady_clock::now();
    // For example, a ninth distinct line within ten seconds is dropped. The first line after the
    // window ends is preceded by "1 more messages were not shown".
    if (now - windowStart_ >= kWindow) {
      if (dropped_ > 0) Say(LogLevel::kWarning, DroppedLine());
      windowStart_ = now;
      inWindow_ = 0;
      dropped_ = 0;
    }
    if (++inWindow_ > kLinesPerWindow) {
      ++dropped_;
      return;
    }
    Say(level, line);
  }

 private:
  void Say(LogLevel level, std::string line) { sink_(LogEntry{level, "ffmpeg", std::move(line)}); }

  std::string DroppedLine() const {
    return "ffmpeg: " + std::to_string(dropped_) + " more messages were not shown";
  }

  void FlushRepeats() {
    if (repeats_ > 0) Say(lastLevel_, last_ + " (repeated " + std::to_string(repeats_) + " times)");
    repeats_ = 0;
  }

  std::mutex mutex_;
  MediaLogSink sink_;
  std::string last_;
  LogLevel lastLevel_ = LogLevel::kWarning;
  int repeats_ = 0;
  int inWindow_ = 0;
  int dropped_ = 0;
  std::chrono::steady_clock::time_point windowStart_{};
};

Route& TheRoute() {
  static Route route;
  return route;
}

// FFmpeg may hand a line over in pieces; each thread collects its own until the line ends.
thread_local std::string pending;
thread_local MediaErrorCapture* capture = nullptr;

void Callback(void* context, int level, const char* format, va_list args) {
  // FFmpeg levels grow less severe as they rise, so everything above a warning is ignored.
  if (level > AV_LOG_WARNING) return;
  char piece[1024];
  // A piece longer than the buffer is truncated to 1023 characters.
  std::vsnprintf(piece, sizeof piece, format, args);
  pending += piece;
  if (pending.empty() || pending.back() != '\n') return;
  pending.pop_back();
  std::string component = "libav";
  if (context) {
    // FFmpeg log contexts begin with a pointer to their AVClass, which names the component.
    const AVClass* avClass = *static_cast<AVClass**>(context);
    if (avClass && avClass->item_name) component = avClass->item_name(context);
  }
  // A message may hold several lines; each gets its prefix.
  const std::string text = std::move(pending);
  // The moved-from string is cleared so that the next message starts empty.
  pending.clear();
  size_t begin = 0;
  // The size is clamped when no newline is found, so the last segment is read too. Empty segments
  // are skipped, so "a\n\nb" yields "a" and "b".
  while (begin <= text.size()) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    if (end > begin) {
      if (level <= AV_LOG_ERROR) NoteMediaError(text.substr(begin, end - begin));
      TheRoute().Add(level <= AV_LOG_ERROR ? LogLevel::kError : LogLevel::kWarning, component,
                     text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
}

}  // namespace

void NoteMediaError(const std::string& text) {
  // Captures nest per thread; only the innermost capture records the error.
  if (capture) capture->last_ = text;
}

MediaErrorCapture::MediaErrorCapture() : previous_(capture) {
  capture = this;
}

MediaErrorCapture::~MediaErrorCapture() {
  capture = previous_;
}

MediaLogSink RouteMediaLibraryLog(MediaLogSink sink) {
  static std::once_flag installed;
  // The callback is installed only once; later calls just swap the sink.
  std::call_once(installed, [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(Callback);
  });
  return TheRoute().Swap(std::move(sink));
}

}  // namespace quarvix
