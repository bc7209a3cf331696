// The list of files to stamp: one row per file with its name first and its folder under it, then
// its size, duration and recording time; the full path in the tooltip. The name's column takes
// the width the others leave, until the user sizes the columns. It takes files dropped from a
// file manager; Delete asks to remove the selected rows and Ctrl+A selects them all.
#pragma once

#include <QTreeWidget>

namespace quarvix {

class FileListBox : public QTreeWidget {
  Q_OBJECT

 public:
  enum Column { kName = 0, kSize, kDuration, kRecorded, kColumnCount };
  // Where each row keeps its file's full path, its folder and its number.
  static constexpr int kPathRole = Qt::UserRole;
  static constexpr int kIdRole = Qt::UserRole + 1;
  static constexpr int kFolderRole = Qt::UserRole + 3;

  explicit FileListBox(QWidget* parent = nullptr);

  // Appends a row for `path` with a number of the caller's choosing.
  QTreeWidgetItem* Append(const QString& path, quint64 id);
  QString PathAt(int row) const;

 Q_SIGNALS:
  // Local files dropped onto the list, in the order given.
  void FilesDropped(const QStringList& paths);
  void DeletePressed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitNameColumn();

  int minimumName_ = 0;
  bool fitting_ = false;
  bool sizedByUser_ = false;
};

}  // namespace quarvix
