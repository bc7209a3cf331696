// The list box of files to stamp. It takes files dropped from a file manager.
#pragma once

#include <QListWidget>

namespace quarvix {

class FileListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit FileListBox(QWidget* parent = nullptr);

 Q_SIGNALS:
  // Local files dropped onto the list, in the order given.
  void FilesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace quarvix
