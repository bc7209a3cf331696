#include "media/picture_order.h"

#include <algorithm>

namespace quarvix {

void PictureOrder::Add(const PictureInfo& info) {
  // Nothing after an IDR picture is shown before anything ahead of it.
  if (info.idr) Flush();
  waiting_.push_back(Waiting{added_++, info.order});
  placed_.push_back(-1);
  while (waiting_.size() > static_cast<size_t>(std::max(info.reorderDepth, 0))) PlaceFirstShown();
}

void PictureOrder::Flush() {
  while (!waiting_.empty()) PlaceFirstShown();
}

int64_t PictureOrder::Take() {
  const int64_t display = placed_.front();
  placed_.pop_front();
  ++taken_;
  return display;
}

void PictureOrder::PlaceFirstShown() {
  // Equal orders keep decoding order.
  const auto first =
      std::min_element(waiting_.begin(), waiting_.end(),
                       [](const Waiting& a, const Waiting& b) { return a.order < b.order; });
  placed_[static_cast<size_t>(first->decodeIndex - taken_)] = nextDisplay_++;
  waiting_.erase(first);
}

}  // namespace quarvix
