// The preview area and its navigation row: the picture frame with its hint and scroll bars, the
// track bar, the navigation buttons and the frame information box. It shows one frame of the
// selected file with both stamps as the output will have them, fetched by a PreviewWorker.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <memory>
#include <string>

#include "engine/preview_session.h"

class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QScrollBar;
class QSlider;

namespace quarvix {

class AutoRepeat;
class ControlLayout;
class Mp4File;
class PreviewCanvas;
class PreviewWorker;
struct JobState;
struct SessionState;

class PreviewArea : public QObject {
  Q_OBJECT

 public:
  // The size assumed while no file is loaded.
  static constexpr QSize kDefaultFrameSize{1920, 1080};

  PreviewArea(ControlLayout& layout, AutoRepeat& repeat, JobState& jobState,
              const SessionState& session, QObject* parent = nullptr);
  ~PreviewArea() override;

  // While a batch runs the area is empty, the navigation unusable and no frame is fetched.
  void SetIdle(bool idle);
  // Back to the first frame (of the loaded file, if any).
  void ResetPosition();
  // The file list's selection changed.
  void SelectFile(const QString& path);
  // The size the stamp positions refer to: the output's picture, turned with the video.
  QSize DisplaySize() const { return displaySize_; }
  // The stamps or the frame changed: fetch and draw again.
  void Refresh();
  // 1 actual size, 2 fit to window.
  void SetZoom(int zoom);
  // Whether the control is one of the navigation arrows; Navigate performs its step.
  bool Owns(int controlId) const;
  void Navigate(int controlId);

  int CurrentFrame() const { return current_; }
  int TotalFrames() const { return total_; }
  bool Busy() const { return awaited_ != 0; }
  // The picture shown, upright, at the output's size (null before the first frame).
  const QImage& Picture() const { return picture_; }

 Q_SIGNALS:
  void LogLine(const std::string& line);
  void Message(const QString& text, const QString& caption);
  void BusyChanged(bool busy);
  void DisplaySizeChanged(const QSize& size);

 private:
  // Loads the selected file when it is not the loaded one, else fetches the current frame
  // when `refetch`; otherwise only draws.
  void UpdatePreview(bool refetch);
  void Fetch(bool reload);
  void ShowInfo();
  void SetBusy(int request);
  void LayoutScrollBars();
  void Paint(QPainter& painter, const QRect& inside);
  void Loaded(int request, const QString& path, const PreviewFileInfo& info,
              std::shared_ptr<const Mp4File> file);
  void LoadFailed(int request, const QString& path, const QString& message);
  void FrameReady(int request, const QString& path, int frame, const QImage& image,
                  bool hasTimeCode, const QString& zone, const QStringList& lostStamps);
  void FrameFailed(int request, const QString& path, int frame, const QString& message);
  void TrackBarMoved();
  void SetDisplaySize(const QSize& size);

  const SessionState& session_;
  PreviewWorker* worker_;
  PreviewCanvas* canvas_;
  QLabel* hint_;
  QScrollBar* hScroll_;
  QScrollBar* vScroll_;
  QSlider* trackBar_;
  QLineEdit* info_;
  QList<QPushButton*> buttons_;

  bool idle_ = true;
  int zoom_ = 2;
  QString selected_;
  bool fileSelected_ = false;
  QString loaded_;
  // The file being checked, while it is.
  QString loading_;
  bool refreshAfterLoad_ = false;
  std::shared_ptr<const Mp4File> file_;
  PreviewFileInfo fileInfo_;
  int current_ = 0;
  int total_ = 1000;
  QSize displaySize_ = kDefaultFrameSize;
  // The zone the stamps of the picture shown are in; empty without a zone.
  QString zone_;
  QImage picture_;
  bool noCodeShown_ = false;
  // Per stamp: whether the picture shown has it outside; the log hears of it as it goes out.
  bool lostShown_[2] = {false, false};
  // The request whose result the area waits for; 0 when none.
  int awaited_ = 0;
  bool showingValues_ = false;
};

}  // namespace quarvix
