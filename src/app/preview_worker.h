// The preview's worker thread: loads the selected file and fetches, stamps and converts frames
// through a PreviewSession, so that the window never waits for a decoder. The newest request
// wins; results come back as signals on the window's thread. While a batch runs the worker is
// suspended: the frame pool is the job's then.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/preview_session.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"

namespace quarvix {

class Mp4File;
struct JobState;

struct PreviewRequest {
  QString path;
  int frame = 0;
  // Load the file even when it is the one loaded (it may have changed on disk).
  bool reload = false;
  JobDescription description;
  FormatTables formats;
};

class PreviewWorker : public QObject {
  Q_OBJECT

 public:
  explicit PreviewWorker(JobState& state, QObject* parent = nullptr);
  ~PreviewWorker() override;

  // Replaces any request not yet begun; gives the number its results will carry.
  int Request(PreviewRequest request);
  // No request begins until Resume. One already running holds the preview stage until it ends,
  // which its stop request (the batch run's) makes quick.
  void Suspend();
  void Resume();

 Q_SIGNALS:
  void Loaded(int request, const QString& path, const quarvix::PreviewFileInfo& info,
              std::shared_ptr<const quarvix::Mp4File> file);
  void LoadFailed(int request, const QString& path, const QString& message);
  // `zone` says which zone the stamps show; empty when no zone is chosen.
  // `lostStamps` holds, for the date and the time stamp, the log's line when it lies outside
  // the picture (empty when it fits).
  void FrameReady(int request, const QString& path, int frame, const QImage& image,
                  bool hasTimeCode, const QString& zone, const QStringList& lostStamps);
  // The frame could not be fetched; `message` is empty when it was stopped.
  void FrameFailed(int request, const QString& path, int frame, const QString& message);

 private:
  void Run();
  void Serve(int id, const PreviewRequest& request);
  // Whether the running fetch should give way: a stop of the preview stage, the end, or a
  // newer request for another file.
  bool GiveWay(const QString& path);

  JobState& state_;
  PreviewSession session_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<PreviewRequest> pending_;
  int pendingId_ = 0;
  int lastId_ = 0;
  bool suspended_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quarvix
