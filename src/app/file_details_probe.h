// Finds the size, duration and recording time of the listed files on a thread of its own, one
// file after the other, so that listing hundreds of files never makes the window wait. Results
// come back on the window's thread, in the order asked.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/file_summary.h"
#include "settings/job_description.h"

namespace quarvix {

class FileDetailsProbe : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void(quint64 id, const FileSummary& summary)>;

  // `handler` runs on the thread that owns this object.
  explicit FileDetailsProbe(Handler handler, QObject* parent = nullptr);
  ~FileDetailsProbe() override;

  // Queues file `id`; its recording time is told as the stamps of `description` would show it.
  void Probe(quint64 id, const QString& path, const JobDescription& description);
  // Forgets every file not yet probed.
  void Clear();
  // Whether every file asked for has been answered (tests).
  bool Idle() const;

 private:
  struct Request {
    quint64 id;
    QString path;
    JobDescription description;
  };
  void Run();

  Handler handler_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  int inFlight_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quarvix
