/*
 * Serves preview requests on one background thread. Request keeps only the newest request under
 * the mutex and wakes the thread; Run takes it out, and Serve loads the file when needed and
 * renders the frame through the session. Results are posted as queued calls on this object, so the
 * signals are emitted on the thread the worker belongs to, each carrying its request number.
 * Suspend drops the pending request and holds the thread until Resume. A running fetch stops early
 * through GiveWay when the preview stage is stopped, the worker quits, or a request for another
 * file arrives.
 */
#include "app/preview_worker.h"

#include <cstring>

#include "mp4/mp4_file.h"
#include "pipeline/job_state.h"
#include "settings/extension_block.h"

namespace quarvix {
namespace {

QString Trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed();
}

// Copies the picture row by row, four bytes per pixel, into a 32-bit image; a 1920-wide picture
// copies 7680 bytes per row, taken from offset row × 1920. When the image cannot be made (for
// example a zero size), it is returned null without copying.
QImage ToImage(const PreviewImage& picture) {
  QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height),
               QImage::Format_RGB32);
  if (image.isNull()) return image;
  for (uint32_t row = 0; row < picture.height; ++row)
    std::memcpy(image.scanLine(static_cast<int>(row)), &picture.pixels[size_t{row} * picture.width],
                size_t{picture.width} * 4);
  return image;
}

}  // namespace

PreviewWorker::PreviewWorker(JobState& state, QObject* parent)
    : QObject(parent), state_(state), session_(state) {
  // thread_ is declared last, so every other member is built before Run starts.
  thread_ = std::thread([this] { Run(); });
}

PreviewWorker::~PreviewWorker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    // The pending request is dropped together with setting quit_, so the thread starts nothing
    // new. join then waits for a running Serve, which GiveWay cuts short once it sees quit_.
    pending_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

int PreviewWorker::Request(PreviewRequest request) {
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(request);
    // Every call gets a new number, even when it replaces a pending request; the replaced number
    // never receives results.
    pendingId_ = ++lastId_;
  }
  wake_.notify_all();
  return lastId_;
}

void PreviewWorker::Suspend() {
  std::lock_guard lock(mutex_);
  suspended_ = true;
  pending_.reset();
}

void PreviewWorker::Resume() {
  {
    std::lock_guard lock(mutex_);
    suspended_ = false;
  }
  wake_.notify_all();
}

bool PreviewWorker::GiveWay(const QString& path) {
  if (state_.stage(kStagePreview).StopRequested()) return true;
  std::lock_guard lock(mutex_);
  // A newer request for the same file does not interrupt the running fetch; only another path
  // does.
  return quit_ || (pending_ && pending_->path != path);
}

void PreviewWorker::Run() {
  StageControl& stage = state_.stage(kStagePreview);
  for (;;) {
    std::unique_lock lock(mutex_);
    // Quitting wakes the thread even while suspended; a pending request waits until Resume clears
    // suspended_.
    wake_.wait(lock, [this] { return quit_ || (pending_ && !suspended_); });
    if (quit_) return;
    const PreviewRequest request = std::move(*pending_);
    const int id = pendingId_;
    pending_.reset();
    // Marked running before the lock goes, so that a Suspend after this point finds the stage
    // running and the batch run's stop waits for it.
    RunningStage running(stage);
    lock.unlock();
    Serve(id, request);
  }
}

void PreviewWorker::Serve(int id, const PreviewRequest& request) {
  const std::filesystem::path path = request.path.toStdString();
  std::string message;
  // The file is loaded again when a reload is asked for, when nothing is loaded yet, or when the
  // path differs.
  if (request.reload || !session_.IsLoaded() || session_.Path() != path) {
    if (session_.Load(path, message) != 0) {
      const QString text = Trimmed(message);
      QMetaObject::invokeMethod(
          this, [this, id, file = request.path, text] { Q_EMIT LoadFailed(id, file, text); },
          Qt::QueuedConnection);
      return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, id, file = request.path, info = session_.Info(), mp4 = session_.File()] {
          Q_EMIT Loaded(id, file, info, mp4);
        },
        Qt::QueuedConnection);
  }
  PreviewImage picture;
  bool hasTimeCode = false;
  const int rendered =
      session_.Render(request.frame, request.description, request.formats, picture, hasTimeCode,
                      message, [this, &request] { return GiveWay(request.path); });
  if (rendered != 0) {
    // A stopped render sends an empty message, which is how receivers of FrameFailed tell a stop
    // from an error.
    const QString text = rendered == kPreviewStopped ? QString() : Trimmed(message);
    QMetaObject::invokeMethod(
        this,
        [this, id, file = request.path, frame = request.frame, text] {
          Q_EMIT FrameFailed(id, file, frame, text);
        },
        Qt::QueuedConnection);
    return;
  }
  // With no zone chosen, the zone is sent empty, whatever the picture reports.
  const QString zone = request.description.zone.mode == ZoneMode::kNone
                           ? QString()
                           : QString::fromStdString(picture.zone);
  QStringList lost;
  for (const std::string& line : picture.lostStamps) lost << QString::fromStdString(line);
  QMetaObject::invokeMethod(
      this,
      [this, id, file = request.path, frame = request.frame, image = ToImage(picture), hasTimeCode,
       zone, lost] { Q_EMIT FrameReady(id, file, frame, image, hasTimeCode, zone, lost); },
      Qt::QueuedConnection);
}

}  // namespace quarvix
