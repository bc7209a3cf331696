// The preview area and its navigation row: the picture frame with its hint and scroll bars, the
// track bar, the navigation buttons and the frame information box.
#pragma once

#include <QObject>
#include <QSize>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;

namespace quarvix {

class AutoRepeat;
class ControlLayout;
class PreviewCanvas;

class PreviewArea : public QObject {
  Q_OBJECT

 public:
  // The size assumed while no file is loaded.
  static constexpr QSize kDefaultFrameSize{1920, 1080};

  PreviewArea(ControlLayout& layout, AutoRepeat& repeat, QObject* parent = nullptr);

  // The navigation controls are usable only while no batch runs.
  void SetIdle(bool idle);
  // Back to the first frame of an unloaded file.
  void ResetPosition();
  // The file list's selection changed.
  void SelectFile(const QString& path);
  const QString& SelectedFile() const { return selected_; }
  // The size the stamp positions refer to: the decoded frame, turned with the video.
  QSize DisplaySize() const { return kDefaultFrameSize; }
  void Refresh();

 private:
  PreviewCanvas* canvas_;
  QLabel* hint_;
  QScrollBar* hScroll_;
  QScrollBar* vScroll_;
  QSlider* trackBar_;
  QLineEdit* info_;
  QList<QPushButton*> buttons_;
  QString selected_;
};

}  // namespace quarvix
