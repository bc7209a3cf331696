#include "app/preview_area.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/preview_canvas.h"
#include "dialogs/zelo_button.h"

namespace quarvix {

using namespace control;

PreviewArea::PreviewArea(ControlLayout& layout, AutoRepeat& repeat, QObject* parent)
    : QObject(parent) {
  canvas_ = layout.Place(new PreviewCanvas, kPreviewFrame, {3, 3, 430, 225});
  hint_ = layout.Place(
      new QLabel(QStringLiteral("Video Preview Area\nAdd and select a file to preview (see "
                                "Help->Quick Start for Details)")),
      kPreviewHint, {53, 100, 330, 24});
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  hScroll_ = layout.Place(new QScrollBar(Qt::Horizontal), kPreviewHScroll, {3, 217, 419, 10});
  vScroll_ = layout.Place(new QScrollBar(Qt::Vertical), kPreviewVScroll, {422, 3, 10, 214});
  for (QScrollBar* bar : {hScroll_, vScroll_}) {
    bar->setRange(0, 100);
    bar->setPageStep(25);
    bar->hide();
  }

  layout.Place(new QGroupBox, kNavigationGroup, {3, 229, 429, 36});
  trackBar_ = layout.Place(new QSlider(Qt::Horizontal), kTrackBar, {6, 235, 422, 12});
  struct Button {
    const char* text;
    int id;
    int x;
    int width;
  };
  constexpr Button kButtons[] = {{"<<<", kBack100, 6, 36},     {"<<", kBack10, 45, 36},
                                 {"<", kBack1, 84, 36},        {"Refresh", kRefresh, 123, 50},
                                 {">", kForward1, 176, 36},    {">>", kForward10, 215, 36},
                                 {">>>", kForward100, 254, 36}};
  for (const Button& b : kButtons) {
    QPushButton* button = b.id == kRefresh
                              ? new QPushButton(QString::fromLatin1(b.text))
                              : new CZeloButton(QString::fromLatin1(b.text), b.id, repeat);
    buttons_.append(layout.Place(button, b.id, {b.x, 248, b.width, 13}));
  }
  info_ = layout.Place(new QLineEdit, kFrameInfo, {301, 248, 125, 12});
  info_->setReadOnly(true);
  // The hint and the scroll bars lie on the frame.
  hint_->raise();
  hScroll_->raise();
  vScroll_->raise();
  ResetPosition();
}

void PreviewArea::SetIdle(bool idle) {
  trackBar_->setEnabled(idle);
  info_->setEnabled(idle);
  for (QPushButton* button : buttons_) button->setEnabled(idle);
  canvas_->update();
}

void PreviewArea::ResetPosition() {
  trackBar_->setRange(0, 1000);
  trackBar_->setValue(0);
  info_->setText(QStringLiteral("Frame: 0 (0.0%) [0:00:00:00]"));
}

void PreviewArea::SelectFile(const QString& path) {
  selected_ = path;
  hint_->hide();
  canvas_->update();
}

void PreviewArea::Refresh() {
  canvas_->update();
}

}  // namespace quarvix
