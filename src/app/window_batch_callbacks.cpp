/*
 * Turns the batch's reports into calls queued onto the window's thread, so that no reporting
 * thread waits for the user interface. Every report is posted through Post to the matching entry
 * in Handlers. Log lines are stored in the LogBook first, and the window is only told when the
 * LogBook's Append returns true. Progress reports that come faster than the window takes them are
 * merged, and the window reads the newest value when it gets to it.
 */
#include "app/window_batch_callbacks.h"

#include <QMetaObject>

#include "app/log_book.h"
#include "platform/app_folders.h"

namespace quarvix {

WindowBatchCallbacks::WindowBatchCallbacks(QObject* window, LogBook& log, Handlers handlers)
    : window_(window), log_(log), handlers_(std::move(handlers)) {}

void WindowBatchCallbacks::Post(std::function<void()> call) {
  // Dropped, not run, if the window is gone by the time the call would be delivered.
  QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
}

void WindowBatchCallbacks::SelectEntry(int index) {
  // The index is captured by value, so the window sees the value from the time of the report.
  Post([this, index] { handlers_.selectEntry(index); });
}

void WindowBatchCallbacks::AppendLog(const LogEntry& entry) {
  if (entry.level == LogLevel::kDebug) return;
  // Debug lines never reach the LogBook. A post happens only when Append returns true, so a run of
  // lines can end in a single handler call.
  if (log_.Append(entry)) Post([this] { handlers_.logArrived(); });
}

void WindowBatchCallbacks::Progress(float percent) {
  latestPercent_ = percent;
  // The first report sets the flag and posts. Later reports only store their value until the
  // queued call clears the flag. Example: 10, 11, 12 arriving before the window runs give a single
  // handler call with 12.
  if (progressPosted_.exchange(true)) return;
  Post([this] {
    // The flag is cleared before the value is read. A report that comes after this point posts
    // again, so the last value is never lost.
    progressPosted_ = false;
    handlers_.progress(latestPercent_.load());
  });
}

void WindowBatchCallbacks::Message(const std::string& text, const std::string& caption,
                                   MessageIcon icon) {
  Post([this, text, caption, icon] { handlers_.message(text, caption, icon); });
}

void WindowBatchCallbacks::RunStateChanged(RunState state) {
  Post([this, state] { handlers_.runStateChanged(state); });
}

void WindowBatchCallbacks::FileFinished(const FileOutcome& outcome) {
  // This handler is optional. When it is empty, nothing is posted.
  if (handlers_.fileFinished) Post([this, outcome] { handlers_.fileFinished(outcome); });
}

void WindowBatchCallbacks::SaveLog() {
  // This runs on the calling thread, not the window's, and reads the LogBook directly.
  log_.Write(LogFilePath());
}

}  // namespace quarvix
