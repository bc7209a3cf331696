/*
 * Runs one worker thread that takes queued requests oldest first, summarizes each file outside the
 * lock and posts the result as a queued call on this object. The mutex guards the queue, the count
 * of requests taken but not yet delivered, and the quit flag.
 */
#include "app/file_details_probe.h"

#include <QMetaObject>

namespace quarvix {

// thread_ is the last member, so the queue, mutex and handler already exist when Run starts.
FileDetailsProbe::FileDetailsProbe(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), thread_([this] { Run(); }) {}

FileDetailsProbe::~FileDetailsProbe() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void FileDetailsProbe::Probe(quint64 id, const QString& path, const JobDescription& description) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({id, path, description});
  }
  wake_.notify_one();
}

void FileDetailsProbe::Clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

bool FileDetailsProbe::Idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && inFlight_ == 0;
}

void FileDetailsProbe::Run() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // Quit wins over waiting requests, so shutdown never works through the queue first.
      if (quit_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
      ++inFlight_;
    }
    const FileSummary summary = SummarizeVideoFile(request.path.toStdString(), request.description);
    // Delivered on the window's thread; dropped when this object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, id = request.id, summary] {
          {
            std::lock_guard lock(mutex_);
            --inFlight_;
          }
          handler_(id, summary);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace quarvix
