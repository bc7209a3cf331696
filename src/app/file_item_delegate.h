// Draws the file list's first column as two lines: the file's name, and under it, smaller and
// paler, the folder it is in (cut in the middle when it does not fit).
#pragma once

#include <QStyledItemDelegate>

namespace quarvix {

class FileItemDelegate : public QStyledItemDelegate {
 public:
  // The item data role that holds the folder.
  explicit FileItemDelegate(int folderRole, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int folderRole_;
};

}  // namespace quarvix
