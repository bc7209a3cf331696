#include "app/dialog_units.h"

#include <QFontMetrics>

namespace quarvix {
namespace {

// Rounded a * b / c, as the toolkit's integer scaling does it.
int MulDiv(int a, int b, int c) {
  return (a * b + c / 2) / c;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width over the 52 letters, rounded.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = std::max(1, (letters + 26) / 52);
  baseY_ = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const {
  return MulDiv(units, baseX_, 4);
}

int DialogUnits::Y(int units) const {
  return MulDiv(units, baseY_, 8);
}

QRect DialogUnits::ToPixels(const QRect& units) const {
  const int left = X(units.x());
  const int top = Y(units.y());
  return QRect(left, top, X(units.x() + units.width()) - left, Y(units.y() + units.height()) - top);
}

QSize DialogUnits::ToPixels(const QSize& units) const {
  return QSize(X(units.width()), Y(units.height()));
}

}  // namespace quarvix
