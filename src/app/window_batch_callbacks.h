// The batch's reports to the main window. They come from the batch thread and the job's worker
// threads and must never wait for the user-interface thread, so each is posted to the window as
// a queued call and this returns at once. Log lines go into the LogBook first; the window is
// told once per burst. Progress reports are folded: only the latest value is delivered.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <string>

#include "engine/batch_run.h"

namespace quarvix {

class LogBook;

class WindowBatchCallbacks : public BatchCallbacks {
 public:
  // What the window does with each report, always on its own thread.
  struct Handlers {
    std::function<void(int)> selectEntry;
    std::function<void()> logArrived;
    std::function<void(float)> progress;
    std::function<void(const std::string&, const std::string&, MessageIcon)> message;
    std::function<void(RunState)> runStateChanged;
    std::function<void(const FileOutcome&)> fileFinished;
  };

  WindowBatchCallbacks(QObject* window, LogBook& log, Handlers handlers);

  void SelectEntry(int index) override;
  // The window's log (and the log file written from it) holds every line but the debug ones.
  void AppendLog(const LogEntry& entry) override;
  void Progress(float percent) override;
  void Message(const std::string& text, const std::string& caption, MessageIcon icon) override;
  void RunStateChanged(RunState state) override;
  void FileFinished(const FileOutcome& outcome) override;
  // Auto shutdown: written here, on the batch thread, from the LogBook.
  void SaveLog() override;

 private:
  void Post(std::function<void()> call);

  QObject* window_;
  LogBook& log_;
  Handlers handlers_;
  std::atomic<float> latestPercent_{0};
  std::atomic<bool> progressPosted_{false};
};

}  // namespace quarvix
