#include "dialogs/date_format_delegate.h"

#include <QPainter>
#include <algorithm>

#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "stamp/stamp_text.h"

namespace quarvix {
namespace {

constexpr int kRows = 8;

// 22 June 2003; the weekday follows from the calendar, as on a stamp.
constexpr TimeCode kSample{.year = 2003, .month = 6, .day = 22};

}  // namespace

DateFormatDelegate::DateFormatDelegate(int language, QObject* parent)
    : QStyledItemDelegate(parent), language_(language) {}

QString DateFormatDelegate::SampleText(int row, int language) {
  if (row == 0) return QStringLiteral("Custom");
  if (row < 0 || row >= kRows) return {};
  static const FormatTables tables = FormatTables::Defaults();
  // Only the language and the format choice matter to the formatter here.
  JobDescription probe;
  probe.language = language;
  probe.stamps[0].style.formatIndex = row;
  return QString::fromStdString(FormatDateText(kSample, probe, tables));
}

QFont DateFormatDelegate::ItemFont(const QFont& base) const {
  QFont font(base);
  font.setPointSize(kFontPoints);
  font.setWeight(QFont::Normal);
  return font;
}

QSize DateFormatDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= kRows) return {option.rect.width(), 0};
  // Never shorter than a line of the item font, so no screen setting clips the text.
  const int height = std::max(kItemHeight, QFontMetrics(ItemFont(option.font)).height() + 1);
  const QString text = SampleText(index.row(), language_);
  const int width = QFontMetrics(ItemFont(option.font)).horizontalAdvance(text) + 8;
  return {width, height};
}

void DateFormatDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QString text = SampleText(index.row(), language_);
  lastDrawn_ = text;
  const QPalette& palette = option.palette;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const bool enabled = (option.state & QStyle::State_Enabled) != 0;

  painter->save();
  painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
  painter->setFont(ItemFont(option.font));
  if (!enabled) {
    painter->setPen(QColor(128, 128, 128));
  } else {
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : palette.color(QPalette::Text));
  }
  // Top left; a line break in the text starts a new line.
  painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
  painter->restore();
}

}  // namespace quarvix
