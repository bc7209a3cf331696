/*
 * Sets up a four-column tree of top-level rows kept in the order added, and keeps the name column
 * filling the viewport until the user resizes any column. Each row stores its path, folder and id
 * in item data roles of the name column, which FileItemDelegate and the callers read back. Drags
 * are accepted only when they carry a local file and only while acceptDrops is on; the drop,
 * Delete and Backspace are passed on as signals rather than acted on here.
 */
#include "app/file_list_box.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>

#include "app/file_item_delegate.h"

namespace quarvix {
namespace {

bool CarriesLocalFiles(const QMimeData* data) {
  // True as soon as one URL is a local file; a drag of web links alone is refused.
  if (data == nullptr || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(kColumnCount);
  setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Duration"),
                   QStringLiteral("Recorded")});
  headerItem()->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
  headerItem()->setTextAlignment(kDuration, Qt::AlignRight | Qt::AlignVCenter);
  setItemDelegateForColumn(kName, new FileItemDelegate(kFolderRole, this));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The list's order is the batch's, so the columns do not sort.
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  const QFontMetrics metrics = fontMetrics();
  // A phone's usual name fits whole; the other columns scroll into view beside it.
  minimumName_ = metrics.horizontalAdvance(QStringLiteral("VID_20240701_083012.mp4")) + 16;
  // The fixed columns get room for their widest expected text plus 16 pixels of margin.
  setColumnWidth(kSize, metrics.horizontalAdvance(QStringLiteral("000.0 MB")) + 16);
  setColumnWidth(kDuration, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 16);
  setColumnWidth(kRecorded, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
  // Connected after the starting widths are set, so only later resizes count; FitNameColumn's own
  // resize is screened by fitting_.
  connect(header(), &QHeaderView::sectionResized, this, [this] {
    if (!fitting_) sizedByUser_ = true;
  });
  FitNameColumn();
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

void FileListBox::FitNameColumn() {
  if (sizedByUser_) return;
  int others = 0;
  for (int column = kName + 1; column < kColumnCount; ++column) others += columnWidth(column);
  fitting_ = true;
  // The name column takes what the other three leave, never less than minimumName_: a 600-pixel
  // viewport with 320 pixels of other columns gives 280, or minimumName_ if that is wider.
  setColumnWidth(kName, std::max(minimumName_, viewport()->width() - others));
  fitting_ = false;
}

void FileListBox::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  FitNameColumn();
}

QTreeWidgetItem* FileListBox::Append(const QString& path, quint64 id) {
  const QFileInfo info(path);
  auto* item = new QTreeWidgetItem(this);
  item->setText(kName, info.fileName());
  // The folder is shown with the platform's separators, while the path role keeps the path as
  // given, for PathAt and the probe.
  item->setData(kName, kFolderRole, QDir::toNativeSeparators(info.path()));
  item->setData(kName, kPathRole, path);
  item->setData(kName, kIdRole, id);
  item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
  item->setTextAlignment(kDuration, Qt::AlignRight | Qt::AlignVCenter);
  for (int column = 0; column < kColumnCount; ++column) item->setToolTip(column, path);
  return item;
}

QString FileListBox::PathAt(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->data(kName, kPathRole).toString() : QString();
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
  // Both keys are consumed here and only signal, so FileList decides whether anything is removed.
  if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
    Q_EMIT DeletePressed();
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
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
