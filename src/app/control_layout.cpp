#include "app/control_layout.h"

#include <algorithm>
#include <cmath>

#include "app/control_ids.h"
#include "app/split_handle.h"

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

// The right-hand column as a whole moves right by the preview's growth; within it each control
// follows the column's own growth: (moves right, widens, moves down, grows down).
struct ColumnRule {
  int id;
  bool right, wider, down, taller;
};
constexpr ColumnRule kColumn[] = {
    {kFilesGroup, false, true, false, true},    {kFilesLabel, false, false, false, false},
    {kFileList, false, true, false, true},      {kAdd, false, false, true, false},
    {kRemove, false, false, true, false},       {kClear, false, false, true, false},
    {kFolderLabel, false, false, true, false},  {kOutputFolder, false, true, true, false},
    {kBrowse, true, false, true, false},        {kRunGroup, false, true, true, false},
    {kProgress, false, true, true, false},      {kPercent, true, false, true, false},
    {kAutoShutdown, false, false, true, false}, {kStamp, true, false, true, false},
    {kStop, true, false, true, false},          {kViewLog, true, false, true, false}};

}  // namespace

void SetControlId(QObject* control, int id) {
  control->setProperty("controlId", id);
}

ControlLayout::ControlLayout(QWidget* client, const DialogUnits& units, const QSize& clientUnits)
    : client_(client),
      units_(units),
      initial_(units.ToPixels(clientUnits)),
      handle_(new SplitHandle([this](int moved, bool begin) { Drag(moved, begin); }, client)) {
  size_ = initial_;
}

void ControlLayout::Add(QWidget* control, int id, const QRect& units) {
  control->setParent(client_);
  SetControlId(control, id);
  const QRect pixels = units_.ToPixels(units);
  control->setGeometry(pixels);
  controls_[id] = {control, pixels};
}

void ControlLayout::SetColumnShare(double share) {
  share_ = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : kDefaultColumnShare;
  Resize(size_);
}

void ControlLayout::Drag(int moved, bool begin) {
  const int dx = std::max(size_.width(), initial_.width()) - initial_.width();
  const int column = static_cast<int>(std::lround(dx * share_));
  if (begin) dragStartColumn_ = column;
  // Nothing to share until the window is wider than at its start.
  if (begin || dx == 0) return;
  share_ = static_cast<double>(std::clamp(dragStartColumn_ - moved, 0, dx)) / dx;
  Resize(size_);
}

void ControlLayout::Resize(const QSize& size) {
  size_ = size;
  // Every control is placed from its initial rectangle plus the growth, so growing and
  // shrinking back returns each one exactly to its place.
  const int dx = std::max(size.width(), initial_.width()) - initial_.width();
  const int dy = std::max(size.height(), initial_.height()) - initial_.height();
  const int column = static_cast<int>(std::lround(dx * share_));
  const int preview = dx - column;
  const auto apply = [this](int id, const auto& change) {
    const auto it = controls_.find(id);
    if (it != controls_.end()) it->second.widget->setGeometry(change(it->second.initial));
  };
  for (int id : kMoveDown) apply(id, [dy](const QRect& r) { return r.translated(0, dy); });
  for (const ColumnRule& rule : kColumn) {
    apply(rule.id, [&](const QRect& r) {
      return r.translated(preview + (rule.right ? column : 0), rule.down ? dy : 0)
          .adjusted(0, 0, rule.wider ? column : 0, rule.taller ? dy : 0);
    });
  }
  apply(kPreviewFrame, [preview, dy](const QRect& r) { return r.adjusted(0, 0, preview, dy); });
  // The hint stays centred in the grown frame; the scroll bars keep to its edges.
  apply(kPreviewHint, [preview, dy](const QRect& r) { return r.translated(preview / 2, dy / 2); });
  apply(kPreviewHScroll,
        [preview, dy](const QRect& r) { return r.translated(0, dy).adjusted(0, 0, preview, 0); });
  apply(kPreviewVScroll,
        [preview, dy](const QRect& r) { return r.translated(preview, 0).adjusted(0, 0, 0, dy); });
  // The bar fills the gap between the preview and the column, top to bottom.
  const auto frame = controls_.find(kPreviewFrame);
  const auto files = controls_.find(kFilesGroup);
  if (frame != controls_.end() && files != controls_.end()) {
    const int left = frame->second.widget->geometry().right() + 1;
    handle_->setGeometry(left, 0, files->second.widget->x() - left,
                         std::max(size.height(), initial_.height()));
    handle_->setEnabled(dx > 0);
    handle_->lower();
  }
  client_->update();
}

}  // namespace quarvix
