/*
 * Builds the preview frame, its scroll bars, the track bar, the step buttons and the frame-info
 * field into the layout. Frame loading is handed to a PreviewWorker. SelectFile, Refresh, Navigate
 * and TrackBarMoved set the current frame and call UpdatePreview. UpdatePreview either sends a
 * reload request for a newly selected file or refetches the current frame. The worker's Loaded,
 * FrameReady, LoadFailed and FrameFailed answers update the file, the picture and the busy state.
 * selected_, loading_ and loaded_ track a file from choice to load to use, and answers for a path
 * that is no longer current are dropped. SetIdle suspends the worker and disables the controls
 * while a batch runs. Paint draws the picture either at actual size with scroll bars or fitted to
 * the area.
 */
#include "app/preview_area.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <utility>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/preview_canvas.h"
#include "app/preview_worker.h"
#include "dialogs/repeat_button.h"
#include "mp4/mp4_file.h"
#include "session/session_state.h"

namespace quarvix {
namespace {

using namespace control;

// kBand fills the canvas around a picture that does not cover it; kEmpty fills the whole canvas
// when there is no picture to show.
const QColor kBand(128, 128, 128);
const QColor kEmpty(124, 0, 124);

}  // namespace

PreviewArea::PreviewArea(ControlLayout& layout, AutoRepeat& repeat, JobState& jobState,
                         const SessionState& session, QObject* parent)
    : QObject(parent), session_(session), worker_(new PreviewWorker(jobState, this)) {
  canvas_ = layout.Place(new PreviewCanvas, kPreviewFrame, {3, 3, 430, 225});
  hint_ = layout.Place(
      new QLabel(QStringLiteral("Video Preview Area\nAdd and select a file to preview (see "
                                "Help->Quick Start for Details)")),
      kPreviewHint, {53, 100, 330, 24});
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  hScroll_ = layout.Place(new QScrollBar(Qt::Horizontal), kPreviewHScroll, {3, 217, 419, 10});
  vScroll_ = layout.Place(new QScrollBar(Qt::Vertical), kPreviewVScroll, {422, 3, 10, 214});
  // Both bars start hidden. Any value change repaints the canvas, because Paint reads the bars'
  // values as the offset into the picture.
  for (QScrollBar* bar : {hScroll_, vScroll_}) {
    bar->setRange(0, 100);
    bar->setPageStep(25);
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, canvas_, qOverload<>(&QWidget::update));
  }

  layout.Place(new QGroupBox, kNavigationGroup, {3, 229, 429, 36});
  trackBar_ = layout.Place(new QSlider(Qt::Horizontal), kTrackBar, {6, 235, 422, 12});
  struct Button {
    const char* text;
    int id;
    int x;
    int width;
  };
  // Refresh is a plain button wired straight to Refresh. The step buttons are RepeatButtons that
  // take their control id and the shared AutoRepeat.
  constexpr Button kButtons[] = {{"<<<", kBack100, 6, 36},     {"<<", kBack10, 45, 36},
                                 {"<", kBack1, 84, 36},        {"Refresh", kRefresh, 123, 50},
                                 {">", kForward1, 176, 36},    {">>", kForward10, 215, 36},
                                 {">>>", kForward100, 254, 36}};
  for (const Button& b : kButtons) {
    QPushButton* button = b.id == kRefresh
                              ? new QPushButton(QString::fromLatin1(b.text))
                              : new RepeatButton(QString::fromLatin1(b.text), b.id, repeat);
    buttons_.append(layout.Place(button, b.id, {b.x, 248, b.width, 13}));
    if (b.id == kRefresh) connect(button, &QPushButton::clicked, this, &PreviewArea::Refresh);
  }
  info_ = layout.Place(new QLineEdit, kFrameInfo, {301, 248, 125, 12});
  info_->setReadOnly(true);
  // The hint and the scroll bars lie on the frame.
  hint_->raise();
  hScroll_->raise();
  vScroll_->raise();

  canvas_->SetPainter([this](QPainter& painter, const QRect& inside) { Paint(painter, inside); });
  connect(canvas_, &PreviewCanvas::Resized, this, &PreviewArea::LayoutScrollBars);
  connect(trackBar_, &QSlider::sliderReleased, this, &PreviewArea::TrackBarMoved);
  // showingValues_ is set while ShowInfo writes the range and value, so that write does not loop
  // back here as a move.
  connect(trackBar_, &QSlider::valueChanged, this, [this] {
    // Dragging waits for the release; clicks and keys move at once.
    if (!showingValues_ && !trackBar_->isSliderDown()) TrackBarMoved();
  });
  connect(worker_, &PreviewWorker::Loaded, this, &PreviewArea::Loaded);
  connect(worker_, &PreviewWorker::LoadFailed, this, &PreviewArea::LoadFailed);
  connect(worker_, &PreviewWorker::FrameReady, this, &PreviewArea::FrameReady);
  connect(worker_, &PreviewWorker::FrameFailed, this, &PreviewArea::FrameFailed);
  // With no file, this gives frame 0 of a range of 1000.
  ResetPosition();
}

PreviewArea::~PreviewArea() = default;

// A repeated call with the same state changes nothing.
void PreviewArea::SetIdle(bool idle) {
  if (idle_ == idle) return;
  idle_ = idle;
  trackBar_->setEnabled(idle);
  info_->setEnabled(idle);
  for (QPushButton* button : buttons_) button->setEnabled(idle);
  if (!idle) {
    // The batch takes the frame pool: nothing more is fetched until it is done.
    worker_->Suspend();
    // Forgetting the awaited request reports not busy. Clearing loading_ means that on resume
    // UpdatePreview sends a fresh load instead of returning at the loading_ == selected_ check.
    SetBusy(0);
    loading_.clear();
    LayoutScrollBars();
    canvas_->update();
    return;
  }
  worker_->Resume();
  UpdatePreview(true);
}

void PreviewArea::ResetPosition() {
  current_ = 0;
  // The file's frame count is capped at INT32_MAX to fit an int.
  total_ = file_ ? static_cast<int>(std::min<uint32_t>(fileInfo_.frames, INT32_MAX)) : 1000;
  ShowInfo();
  // A loaded file shows its first frame with the settings now in force.
  if (file_) UpdatePreview(true);
}

void PreviewArea::SelectFile(const QString& path) {
  // Choosing the same path again keeps the file and position, but still resets the scroll, hides
  // the hint and asks for the preview.
  if (path != selected_) {
    selected_ = path;
    fileSelected_ = !path.isEmpty();
    // An empty path drops the file and the picture and returns to the default display size.
    if (!fileSelected_) {
      loaded_.clear();
      file_.reset();
      picture_ = QImage();
      SetDisplaySize(kDefaultFrameSize);
      ResetPosition();
    }
  }
  hScroll_->setValue(0);
  vScroll_->setValue(0);
  hint_->hide();
  UpdatePreview(false);
  canvas_->update();
}

void PreviewArea::Refresh() {
  // A change while the file loads applies to the frame the load brings.
  if (!loading_.isEmpty() && loading_ == selected_) refreshAfterLoad_ = true;
  // With no file yet, UpdatePreview either starts the load or only repaints.
  if (!fileSelected_ || !file_) return UpdatePreview(false);
  // The position is kept inside the file. For example, with total_ 250 the frame stays in 0..249,
  // and with total_ 0 it becomes 0.
  current_ = std::clamp(current_, 0, std::max(0, total_ - 1));
  UpdatePreview(true);
  ShowInfo();
}

void PreviewArea::SetZoom(int zoom) {
  if (zoom_ == zoom) return;
  zoom_ = zoom;
  LayoutScrollBars();
  canvas_->update();
}

// True for the control ids from kBack100 to kForward100 except kRefresh, which are the ones
// Navigate handles.
bool PreviewArea::Owns(int controlId) const {
  return controlId >= kBack100 && controlId <= kForward100 && controlId != kRefresh;
}

void PreviewArea::Navigate(int controlId) {
  if (!fileSelected_ || !file_ || !idle_) return;
  // Steps count key frames, not frames. An id that is not a step leaves the position unchanged and
  // fetches nothing.
  const auto n = static_cast<uint32_t>(current_);
  uint32_t next = n;
  switch (controlId) {
    case kForward1:
      next = file_->KeyFrameForward(n, 1);
      break;
    case kForward10:
      next = file_->KeyFrameForward(n, 10);
      break;
    case kForward100:
      next = file_->KeyFrameForward(n, 100);
      break;
    case kBack1:
      next = file_->KeyFrameBackward(n, 1);
      break;
    case kBack10:
      next = file_->KeyFrameBackward(n, 10);
      break;
    case kBack100:
      next = file_->KeyFrameBackward(n, 100);
      break;
    default:
      return;
  }
  current_ = static_cast<int>(next);
  Refresh();
}

void PreviewArea::TrackBarMoved() {
  if (!fileSelected_ || !file_ || !idle_) return;
  // The released value snaps to the first key frame at or after it, and a negative value is
  // treated as 0.
  current_ = static_cast<int>(
      file_->NextKeyFrameAtOrAfter(static_cast<uint32_t>(std::max(0, trackBar_->value()))));
  Refresh();
}

void PreviewArea::UpdatePreview(bool refetch) {
  if (!idle_ || !fileSelected_) {
    canvas_->update();
    return;
  }
  // The selection differs from the loaded file, so a load either is already pending or is sent
  // now.
  if (selected_ != loaded_) {
    // A load for this path is already on its way, so no second one is sent.
    if (loading_ == selected_) return;
    // A new file: it is checked and its first frame fetched in one request.
    loading_ = selected_;
    current_ = 0;
    Fetch(true);
    return;
  }
  if (refetch) Fetch(false);
  canvas_->update();
}

// Each request carries a job description built from the current settings and formats, so the frame
// shows the stamps as they are set now. The worker's request number becomes the awaited one.
void PreviewArea::Fetch(bool reload) {
  PreviewRequest request;
  request.path = selected_;
  request.frame = current_;
  request.reload = reload;
  request.description = JobDescriptionFrom(session_.settings);
  request.formats = session_.formats;
  SetBusy(worker_->Request(std::move(request)));
}

void PreviewArea::SetBusy(int request) {
  // BusyChanged fires only when busy flips. Replacing awaited request 5 with request 6 emits
  // nothing.
  const bool was = awaited_ != 0;
  awaited_ = request;
  if (was != (request != 0)) Q_EMIT BusyChanged(request != 0);
}

void PreviewArea::Loaded(int, const QString& path, const PreviewFileInfo& info,
                         std::shared_ptr<const Mp4File> file) {
  // Busy is not cleared here, because the same request also brings the first frame, and FrameReady
  // or FrameFailed clears it.
  if (path == loading_) loading_.clear();
  if (path != selected_) return;
  loaded_ = path;
  file_ = std::move(file);
  fileInfo_ = info;
  total_ = static_cast<int>(std::min<uint32_t>(info.frames, INT32_MAX));
  noCodeShown_ = false;
  // The once-only messages start afresh for each loaded file.
  lostShown_[0] = lostShown_[1] = false;
  ShowInfo();
}

void PreviewArea::LoadFailed(int request, const QString& path, const QString& message) {
  if (request == awaited_) SetBusy(0);
  if (path == loading_) loading_.clear();
  if (path != selected_) return;
  // The file stays in the list; the preview shows nothing of it.
  fileSelected_ = false;
  loaded_.clear();
  file_.reset();
  picture_ = QImage();
  SetDisplaySize(kDefaultFrameSize);
  ResetPosition();
  LayoutScrollBars();
  canvas_->update();
  Q_EMIT LogLine(message.toStdString());
  Q_EMIT Message(message, QStringLiteral("Error"));
}

void PreviewArea::FrameReady(int request, const QString& path, int frame, const QImage& image,
                             bool hasTimeCode, const QString& zone, const QStringList& lostStamps) {
  if (request == awaited_) SetBusy(0);
  // The busy state is cleared first. A frame of another file, or one arriving after a run began,
  // is then dropped.
  if (path != loaded_ || !idle_) return;
  picture_ = image;
  zone_ = zone;
  // A stamp moved out of the picture is said once, as the job says it, until it is back in.
  for (int kind = 0; kind < 2 && kind < lostStamps.size(); ++kind) {
    const bool lost = !lostStamps[kind].isEmpty();
    if (lost && !lostShown_[kind]) Q_EMIT LogLine("preview: " + lostStamps[kind].toStdString());
    lostShown_[kind] = lost;
  }
  SetDisplaySize(image.size());
  LayoutScrollBars();
  canvas_->update();
  // A later request may already have moved current_. The info is rewritten only for the frame it
  // describes.
  if (frame == current_) ShowInfo();
  if (std::exchange(refreshAfterLoad_, false)) Fetch(false);
  // The missing-code message is shown once per loaded file, since Loaded resets noCodeShown_.
  if (!hasTimeCode && !noCodeShown_) {
    noCodeShown_ = true;
    Q_EMIT Message(QStringLiteral("This video does not have date/time code"),
                   QStringLiteral("Error"));
  }
}

void PreviewArea::FrameFailed(int request, const QString& path, int frame, const QString& message) {
  if (request == awaited_) SetBusy(0);
  if (path == loading_) loading_.clear();
  if (path != selected_) return;
  // The picture shown before stays; the log says why this one is missing.
  if (!message.isEmpty())
    Q_EMIT LogLine("preview: frame " + std::to_string(frame) + ": " + message.toStdString());
}

void PreviewArea::SetDisplaySize(const QSize& size) {
  if (size == displaySize_) return;
  displaySize_ = size;
  Q_EMIT DisplaySizeChanged(size);
}

void PreviewArea::ShowInfo() {
  const int n = current_;
  QString text = QString::fromStdString(
      file_ ? PreviewFrameInfo(n, total_, fileInfo_.rateNumerator, fileInfo_.rateDenominator)
            : PreviewFrameInfo(n, total_, 0, 1));
  if (file_ && !zone_.isEmpty()) text += QStringLiteral("  ") + zone_;
  // A long zone is cut in the middle, so that the frame and the zone's offset both stay in
  // sight; the tooltip has it all.
  const int room = info_->contentsRect().width() -
                   2 * info_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 6;
  info_->setText(info_->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(room, 20)));
  info_->setToolTip(text);
  info_->setCursorPosition(0);
  showingValues_ = true;
  trackBar_->setRange(0, total_);
  trackBar_->setValue(n);
  showingValues_ = false;
}

void PreviewArea::LayoutScrollBars() {
  // The 2-pixel inset keeps the picture inside the canvas's border.
  const QRect inside = canvas_->rect().adjusted(2, 2, -2, -2);
  const QSize image = picture_.size();
  bool h = false, v = false;
  // Scroll bars appear only at actual size (zoom 1) with a picture to show.
  if (zoom_ == 1 && idle_ && fileSelected_ && !picture_.isNull()) {
    h = image.width() > inside.width();
    v = image.height() > inside.height();
    // One bar takes room from the other direction. For example, with inside 426×221, bars 10 thick
    // and a picture of 430×215: h is true, v is at first false, then 215 > 211 makes v true.
    if (h && !v) v = image.height() > inside.height() - hScroll_->height();
    if (v && !h) h = image.width() > inside.width() - vScroll_->width();
  }
  const int areaWidth = inside.width() - (v ? vScroll_->width() : 0);
  const int areaHeight = inside.height() - (h ? hScroll_->height() : 0);
  // The range is the overflow. For example, a picture 430 wide in an area 416 wide scrolls over
  // 0..14.
  hScroll_->setRange(0, std::max(0, image.width() - areaWidth));
  hScroll_->setPageStep(std::max(1, areaWidth));
  hScroll_->setSingleStep(std::max(1, image.width() / 100));
  vScroll_->setRange(0, std::max(0, image.height() - areaHeight));
  vScroll_->setPageStep(std::max(1, areaHeight));
  vScroll_->setSingleStep(std::max(1, image.height() / 100));
  hScroll_->setVisible(h);
  vScroll_->setVisible(v);
}

void PreviewArea::Paint(QPainter& painter, const QRect& inside) {
  if (!idle_ || !fileSelected_ || picture_.isNull()) {
    painter.fillRect(inside, kEmpty);
    return;
  }
  // The drawing area excludes any visible scroll bar.
  QRect area = inside;
  if (hScroll_->isVisible()) area.setHeight(area.height() - hScroll_->height());
  if (vScroll_->isVisible()) area.setWidth(area.width() - vScroll_->width());
  painter.fillRect(inside, kBand);
  const int w = picture_.width(), h = picture_.height();
  if (zoom_ == 1) {
    // Actual size: centred where the picture is smaller, scrolled where it is larger.
    const int x = w <= area.width() ? (area.width() - w) / 2 : 0;
    const int y = h <= area.height() ? (area.height() - h) / 2 : 0;
    const QRect source(w <= area.width() ? 0 : hScroll_->value(),
                       h <= area.height() ? 0 : vScroll_->value(), std::min(w, area.width()),
                       std::min(h, area.height()));
    painter.drawImage(QPoint(area.left() + x, area.top() + y), picture_, source);
    return;
  }
  // Fit to window: the whole picture, as large as the area allows, bands where aspects differ.
  const int64_t pw = area.width(), ph = area.height();
  QRect target = area;
  if (pw * h < ph * w) {
    const int height = static_cast<int>(pw * h / w);
    target = QRect(area.left(), area.top() + (area.height() - height) / 2, area.width(), height);
  } else if (pw * h > ph * w) {
    const int width = static_cast<int>(ph * w / h);
    target = QRect(area.left() + (area.width() - width) / 2, area.top(), width, area.height());
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture_);
}

}  // namespace quarvix
