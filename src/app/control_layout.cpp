#include "app/control_layout.h"

#include <algorithm>

#include "app/control_ids.h"

namespace quarvix {
namespace {

using namespace control;

constexpr int kMoveDown[] = {
    kTrackBar,     kBack100,    kBack10,     kBack1,           kRefresh,    kForward1,
    kForward10,    kForward100, kFrameInfo,  kNavigationGroup, kDateGroup,  kDateEnable,
    kDateX,        kDateY,      kDateXLabel, kDateYLabel,      kDateFont,   kDateDuration,
    kDateFormat,   kDateUp,     kDateLeft,   kDateRight,       kDateDown,   kTimeGroup,
    kTimeEnable,   kTimeX,      kTimeY,      kTimeXLabel,      kTimeYLabel, kTimeFont,
    kTimeDuration, kTimeFormat, kTimeUp,     kTimeLeft,        kTimeRight,  kTimeDown};

constexpr int kMoveRight[] = {kRunGroup,     kFilesGroup,   kFolderLabel, kFilesLabel,
                              kFileList,     kOutputFolder, kAdd,         kRemove,
                              kClear,        kBrowse,       kProgress,    kPercent,
                              kAutoShutdown, kStamp,        kStop,        kViewLog};

}  // namespace

void SetControlId(QObject* control, int id) {
  control->setProperty("controlId", id);
}

ControlLayout::ControlLayout(QWidget* client, const DialogUnits& units, const QSize& clientUnits)
    : client_(client), units_(units), initial_(units.ToPixels(clientUnits)) {}

void ControlLayout::Add(QWidget* control, int id, const QRect& units) {
  control->setParent(client_);
  SetControlId(control, id);
  const QRect pixels = units_.ToPixels(units);
  control->setGeometry(pixels);
  controls_[id] = {control, pixels};
}

void ControlLayout::Resize(const QSize& size) {
  // Every control is placed from its initial rectangle plus the growth, so growing and
  // shrinking back returns each one exactly to its place.
  const int dx = std::max(size.width(), initial_.width()) - initial_.width();
  const int dy = std::max(size.height(), initial_.height()) - initial_.height();
  const auto apply = [this](int id, const auto& change) {
    const auto it = controls_.find(id);
    if (it != controls_.end()) it->second.widget->setGeometry(change(it->second.initial));
  };
  for (int id : kMoveDown) apply(id, [dy](const QRect& r) { return r.translated(0, dy); });
  for (int id : kMoveRight) apply(id, [dx](const QRect& r) { return r.translated(dx, 0); });
  apply(kPreviewFrame, [dx, dy](const QRect& r) { return r.adjusted(0, 0, dx, dy); });
  // The hint stays centred in the grown frame; the scroll bars keep to its edges.
  apply(kPreviewHint, [dx, dy](const QRect& r) { return r.translated(dx / 2, dy / 2); });
  apply(kPreviewHScroll,
        [dx, dy](const QRect& r) { return r.translated(0, dy).adjusted(0, 0, dx, 0); });
  apply(kPreviewVScroll,
        [dx, dy](const QRect& r) { return r.translated(dx, 0).adjusted(0, 0, 0, dy); });
  client_->update();
}

}  // namespace quarvix
