#include "app/file_list_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace quarvix {
namespace {

bool CarriesLocalFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

void FileListBox::dragEnterEvent(QDragEnterEvent* event) {
  // Drops reach the list through its viewport too, so the list's own setting decides here.
  if (acceptDrops() && CarriesLocalFiles(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void FileListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptDrops() && CarriesLocalFiles(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void FileListBox::dropEvent(QDropEvent* event) {
  QStringList paths;
  if (!acceptDrops()) return event->ignore();
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  Q_EMIT FilesDropped(paths);
}

}  // namespace quarvix
