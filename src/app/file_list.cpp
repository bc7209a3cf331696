#include "app/file_list.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/file_list_box.h"
#include "app/session_state.h"
#include "app/shell_services.h"
#include "dialogs/zelo_about_utc.h"

namespace quarvix {

using namespace control;

FileList::FileList(ControlLayout& layout, SessionState& state, ShellServices& shell,
                   std::function<void(const std::string&)> log, QObject* parent)
    : QObject(parent), state_(state), shell_(shell), log_(std::move(log)) {
  layout.Place(new QGroupBox, kFilesGroup, {438, 0, 140, 265});
  layout.Place(new QLabel(QStringLiteral("Files to Stamp")), kFilesLabel, {443, 9, 80, 8});
  list_ = layout.Place(new FileListBox, kFileList, {443, 19, 130, 191});
  const auto button = [&](const char* text, int id, const QRect& at) {
    buttons_.append(layout.Place(new QPushButton(QString::fromLatin1(text)), id, at));
    return buttons_.back();
  };
  connect(button("Add", kAdd, {443, 213, 40, 14}), &QPushButton::clicked, this, &FileList::Add);
  connect(button("Remove", kRemove, {488, 213, 40, 14}), &QPushButton::clicked, this,
          &FileList::Remove);
  connect(button("Clear", kClear, {533, 213, 40, 14}), &QPushButton::clicked, this,
          &FileList::Clear);
  layout.Place(new QLabel(QStringLiteral("Output Folder")), kFolderLabel, {443, 231, 80, 8});
  folder_ = layout.Place(new QLineEdit, kOutputFolder, {443, 241, 98, 13});
  folder_->setReadOnly(true);
  connect(button("Browse", kBrowse, {544, 240, 29, 15}), &QPushButton::clicked, this,
          &FileList::Browse);

  connect(list_, &QListWidget::currentRowChanged, this, [this] { EmitSelection(); });
  // After the drop has ended, so that the notice does not run inside the drag.
  connect(list_, &FileListBox::FilesDropped, this, &FileList::AddFromOutside, Qt::QueuedConnection);
}

void FileList::Add() {
  const QStringList chosen = shell_.ChooseFilesToAdd(
      list_->window(), QString::fromStdString(FieldText(state_.settings.lastAddedFile)));
  if (chosen.isEmpty()) return ShowUtcNotice();
  Append(chosen);
}

void FileList::AddFromOutside(const QStringList& paths) {
  QStringList accepted;
  for (const QString& given : paths) {
    const QFileInfo info(given);
    const QString path = info.absoluteFilePath();
    const QString suffix = info.suffix().toLower();
    if (!info.exists()) {
      log_("app: not added, no such file: " + given.toStdString());
    } else if (!info.isFile() ||
               (suffix != QLatin1String("mp4") && suffix != QLatin1String("mov"))) {
      log_("app: not added, not an MP4 or MOV video file: " + given.toStdString());
    } else if (!list_->findItems(path, Qt::MatchExactly).isEmpty() || accepted.contains(path)) {
      log_("app: not added, already in the list: " + path.toStdString());
    } else {
      accepted.append(path);
    }
  }
  if (!accepted.isEmpty()) Append(accepted);
}

void FileList::Append(const QStringList& paths) {
  SetFieldText(state_.settings.lastAddedFile, "");
  state_.projectModified = true;
  const int first = list_->count();
  list_->addItems(paths);
  // A path longer than the field is not kept as the next starting point.
  SetFieldText(state_.settings.lastAddedFile, paths.front().toStdString());
  list_->setCurrentRow(first);
  ShowUtcNotice();
}

void FileList::ShowUtcNotice() {
  if (state_.settings.utcNoticeOff != 0) return;
  CZeloaboutUTC notice(state_.settings.utcNoticeOff, list_->window());
  if (notice.exec() == QDialog::Accepted) state_.projectModified = true;
}

void FileList::Remove() {
  if (list_->count() == 0) return;
  const int row = list_->currentRow();
  if (row >= 0) {
    delete list_->takeItem(row);
    list_->setCurrentRow(std::min(row, list_->count() - 1));
  }
  EmitSelection();
}

void FileList::Clear() {
  if (list_->count() == 0) return;
  if (QMessageBox::warning(list_->window(), QStringLiteral("Warning"),
                           QStringLiteral("Clear all files?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  list_->clear();
  EmitSelection();
}

void FileList::Browse() {
  const QString folder =
      shell_.ChooseOutputFolder(list_->window(), QString::fromStdString(state_.outputFolder));
  if (folder.isEmpty()) return;
  // Project and configuration files keep at most this much of it; a longer one would come back
  // empty at the next start.
  if (folder.size() > kMaxFolderUnits) {
    QMessageBox::warning(list_->window(), QStringLiteral("Warning"),
                         QStringLiteral("The output folder path is too long (at most %1 "
                                        "characters can be saved): %2")
                             .arg(kMaxFolderUnits)
                             .arg(folder));
    return;
  }
  state_.outputFolder = folder.toStdString();
  ShowOutputFolder();
}

std::vector<std::filesystem::path> FileList::Entries() const {
  std::vector<std::filesystem::path> entries;
  for (int i = 0; i < list_->count(); ++i)
    entries.emplace_back(list_->item(i)->text().toStdString());
  return entries;
}

int FileList::Count() const {
  return list_->count();
}

int FileList::CurrentRow() const {
  return list_->currentRow();
}

void FileList::Select(int row) {
  if (row >= 0 && row < list_->count()) list_->setCurrentRow(row);
}

void FileList::ShowOutputFolder() {
  folder_->setText(QString::fromStdString(state_.outputFolder));
}

void FileList::SetIdle(bool idle) {
  for (QPushButton* button : buttons_) button->setEnabled(idle);
  // A drop adds files as Add does, so it waits for the run to end as well.
  list_->setAcceptDrops(idle);
}

void FileList::EmitSelection() {
  const QListWidgetItem* item = list_->currentItem();
  Q_EMIT SelectionChanged(item ? item->text() : QString());
}

}  // namespace quarvix
