/*
 * Paints the name column's cells itself: the style draws the row's background, selection and focus
 * with the text removed, and the delegate then writes the name and, beneath it, the folder from
 * the folder role in a font 85% the size. sizeHint reserves room for both lines plus padding,
 * which paint takes off the same text rect.
 */
#include "app/file_item_delegate.h"

#include <QApplication>
#include <QPainter>

namespace quarvix {
namespace {

QFont FolderFont(const QFont& font) {
  QFont smaller = font;
  smaller.setPointSizeF(font.pointSizeF() * 0.85);
  return smaller;
}

constexpr int kPadding = 2;

}  // namespace

FileItemDelegate::FileItemDelegate(int folderRole, QObject* parent)
    : QStyledItemDelegate(parent), folderRole_(folderRole) {}

QSize FileItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const int lines = option.fontMetrics.height() + QFontMetrics(FolderFont(option.font)).height();
  // The row is at least two lines high: a 16-pixel name line and a 14-pixel folder line give 16 +
  // 14 + 2 * 2 = 34 pixels.
  size.setHeight(std::max(size.height(), lines + 2 * kPadding));
  return size;
}

void FileItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QString name = item.text;
  const QString folder = index.data(folderRole_).toString();
  // The background, selection and focus as the style draws them, without the text.
  item.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget)
                         .adjusted(0, kPadding, 0, -kPadding);
  // Selected rows draw in the highlighted text color so that they stay readable on the selection.
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette::ColorGroup group =
      (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  painter->save();
  painter->setFont(option.font);
  painter->setPen(
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  const QFontMetrics nameMetrics(option.font);
  const QRect top(area.left(), area.top(), area.width(), nameMetrics.height());
  painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(name, Qt::ElideMiddle, top.width()));
  const QFont small = FolderFont(option.font);
  const QFontMetrics folderMetrics(small);
  painter->setFont(small);
  // The folder line keeps the name's color at 65% opacity, which is what makes it paler.
  QColor pale = painter->pen().color();
  pale.setAlphaF(0.65f);
  painter->setPen(pale);
  const QRect bottom(area.left(), top.bottom() + 1, area.width(), folderMetrics.height());
  painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                    folderMetrics.elidedText(folder, Qt::ElideMiddle, bottom.width()));
  // Puts back the font and pen so that later cells start from the painter's earlier state.
  painter->restore();
}

}  // namespace quarvix
