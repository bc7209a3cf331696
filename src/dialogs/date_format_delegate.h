// Draws the date stamp's format list: each entry shows a fixed sample date in its format and the
// current stamp language, entry 0 the word "Custom". Set it on the format combo box with
// setItemDelegate(); the items' own texts are not used.
#pragma once

#include <QString>
#include <QStyledItemDelegate>

namespace quarvix {

class DateFormatDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Rows taller than this are never asked for; row 8 and beyond get no height.
  static constexpr int kItemHeight = 14;
  static constexpr int kFontPoints = 8;

  explicit DateFormatDelegate(int language = 0, QObject* parent = nullptr);

  // The stamp language (index of the Preferences list). The view must repaint after a change.
  void SetLanguage(int language) { language_ = language; }
  int Language() const { return language_; }

  // What row `row` shows for `language`: "Custom" for 0, the sample date for the others, empty
  // for a row past the language's formats.
  static QString SampleText(int row, int language);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // The text of the last item drawn, for tests.
  const QString& LastDrawnText() const { return lastDrawn_; }

 private:
  QFont ItemFont(const QFont& base) const;

  int language_;
  mutable QString lastDrawn_;
};

}  // namespace quarvix
