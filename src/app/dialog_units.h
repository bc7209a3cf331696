// Dialog units to pixels, as the platform toolkit converts dialog templates: a horizontal unit is
// a quarter of the font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

namespace quarvix {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QRect ToPixels(const QRect& units) const;
  QSize ToPixels(const QSize& units) const;

 private:
  int baseX_ = 0;
  int baseY_ = 0;
};

}  // namespace quarvix
