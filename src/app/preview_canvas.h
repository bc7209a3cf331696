// The picture frame of the preview area: its border, and inside it whatever the preview area
// paints (the empty area until a file is shown).
#pragma once

#include <QFrame>
#include <functional>

namespace quarvix {

class PreviewCanvas : public QFrame {
  Q_OBJECT

 public:
  using Painter = std::function<void(QPainter& painter, const QRect& inside)>;

  explicit PreviewCanvas(QWidget* parent = nullptr);
  void SetPainter(Painter painter) { painter_ = std::move(painter); }

 Q_SIGNALS:
  void Resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Painter painter_;
};

}  // namespace quarvix
