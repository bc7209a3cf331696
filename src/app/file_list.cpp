/*
 * Builds the files group into the given layout and keeps the list, the settings' last added file
 * and the output folder in step. Files come from the Add dialog or from outside (drops arrive
 * queued, after the drag ends); Append gives each row a rising id and hands it to a
 * FileDetailsProbe, whose answers ShowDetails matches back to rows by that id, since rows may have
 * moved or gone meanwhile. Changes to the list emit ListChanged, and changes to the current row
 * emit SelectionChanged with its path.
 */
#include "app/file_list.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "app/control_ids.h"
#include "app/control_layout.h"
#include "app/file_details_probe.h"
#include "app/file_list_box.h"
#include "app/shell_services.h"
#include "dialogs/control_tooltips.h"
#include "dialogs/utc_notice.h"
#include "session/session_state.h"
#include "settings/extension_block.h"
#include "settings/job_description.h"

namespace quarvix {
namespace {

using namespace control;

// Sits between FileListBox's id role and folder role, so it shares no slot with them.
constexpr int kFramesRole = Qt::UserRole + 2;

// Rounds to whole seconds and shows hours only when there are any: 3725.4 s gives 1:02:05, 65 s
// gives 1:05.
QString DurationText(double seconds) {
  const auto whole = static_cast<int64_t>(std::llround(seconds));
  const int64_t h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
  return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h),
                                   static_cast<long long>(m), static_cast<long long>(s))
               : QString::asprintf("%lld:%02lld", static_cast<long long>(m),
                                   static_cast<long long>(s));
}

QString RecordedText(const TimeCode& time) {
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                           time.hour, time.minute, time.second);
}

}  // namespace

FileList::FileList(ControlLayout& layout, SessionState& state, ShellServices& shell,
                   std::function<void(const std::string&)> log, QObject* parent)
    : QObject(parent),
      state_(state),
      shell_(shell),
      log_(std::move(log)),
      probe_(new FileDetailsProbe(
          [this](quint64 id, const FileSummary& summary) { ShowDetails(id, summary); }, this)) {
  layout.Place(new QGroupBox, kFilesGroup, {438, 0, 140, 265});
  layout.Place(new QLabel(QStringLiteral("Files to Stamp")), kFilesLabel, {443, 9, 80, 8});
  list_ = layout.Place(new FileListBox, kFileList, {443, 19, 130, 191});
  // Each button also goes into buttons_ in creation order, so the first is Add, which SetIdle
  // enables and disables with the others.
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

  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { EmitSelection(); });
  connect(list_, &FileListBox::DeletePressed, this, [this] {
    // Add's enabled state stands for idleness: during a run the Delete key removes nothing.
    if (buttons_.front()->isEnabled()) Remove();
  });
  // After the drop has ended, so that the notice does not run inside the drag.
  connect(list_, &FileListBox::FilesDropped, this, &FileList::AddFromOutside, Qt::QueuedConnection);
}

void FileList::Add() {
  const QStringList chosen = shell_.ChooseFilesToAdd(
      list_->window(), QString::fromStdString(FieldText(state_.settings.lastAddedFile)));
  // A cancelled dialog still gets the notice, which opens at most once per run anyway.
  if (chosen.isEmpty()) return ShowUtcNotice();
  Append(chosen);
}

bool FileList::Listed(const QString& path) const {
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->PathAt(i) == path) return true;
  return false;
}

void FileList::AddFromOutside(const QStringList& paths) {
  QStringList accepted;
  for (const QString& given : paths) {
    const QFileInfo info(given);
    const QString path = info.absoluteFilePath();
    const QString suffix = info.suffix().toLower();
    // Each path is refused for the first reason that applies: missing, then not a regular file or
    // not ending in mp4 or mov in any case, then already listed or already taken in this call; the
    // duplicate check uses the absolute path.
    if (!info.exists()) {
      log_("app: not added, no such file: " + given.toStdString());
    } else if (!info.isFile() ||
               (suffix != QLatin1String("mp4") && suffix != QLatin1String("mov"))) {
      log_("app: not added, not an MP4 or MOV video file: " + given.toStdString());
    } else if (Listed(path) || accepted.contains(path)) {
      log_("app: not added, already in the list: " + path.toStdString());
    } else {
      accepted.append(path);
    }
  }
  if (!accepted.isEmpty()) Append(accepted);
}

// Callers pass at least one path: Add returns on an empty choice and AddFromOutside on nothing
// accepted, and front() below needs one.
void FileList::Append(const QStringList& paths) {
  // Cleared first, so that when the path below is not kept the field is left empty rather than
  // naming an older file.
  SetFieldText(state_.settings.lastAddedFile, "");
  // The row count before appending is the index of the first new row, which is selected
  // afterwards.
  const int first = list_->topLevelItemCount();
  for (const QString& path : paths) ProbeItem(list_->Append(path, nextId_++));
  // A path longer than the field is not kept as the next starting point.
  SetFieldText(state_.settings.lastAddedFile, paths.front().toStdString());
  Select(first);
  Q_EMIT ListChanged();
  ShowUtcNotice();
}

void FileList::ProbeItem(QTreeWidgetItem* item) {
  // Until the probe answers, only the name and folder are known.
  for (int column : {FileListBox::kSize, FileListBox::kDuration, FileListBox::kRecorded})
    item->setText(column, QStringLiteral("…"));
  // Frames read 0 until the probe answers, and FramesAt returns that 0 meanwhile.
  item->setData(FileListBox::kName, kFramesRole, 0);
  probe_->Probe(item->data(FileListBox::kName, FileListBox::kIdRole).toULongLong(),
                item->data(FileListBox::kName, FileListBox::kPathRole).toString(),
                JobDescriptionFrom(state_.settings));
}

// Searches the rows for the id; ids come from nextId_, which only grows, so a removed row's late
// answer cannot land on a newer row.
void FileList::ShowDetails(quint64 id, const FileSummary& summary) {
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < list_->topLevelItemCount() && !item; ++i) {
    QTreeWidgetItem* candidate = list_->topLevelItem(i);
    if (candidate->data(FileListBox::kName, FileListBox::kIdRole).toULongLong() == id)
      item = candidate;
  }
  // Removed meanwhile.
  if (item == nullptr) return;
  const QString path = item->data(FileListBox::kName, FileListBox::kPathRole).toString();
  // The size shows whenever the probe found bytes or read the file; an unreadable file with no
  // size gets a dash.
  item->setText(FileListBox::kSize,
                summary.bytes || summary.result == 0
                    ? QLocale().formattedDataSize(static_cast<qint64>(summary.bytes), 1,
                                                  QLocale::DataSizeSIFormat)
                    : QStringLiteral("–"));
  item->setData(FileListBox::kName, kFramesRole, static_cast<qlonglong>(summary.frames));
  QString tip = path;
  // For an unreadable file every column's tooltip holds the path and, on a new line, the probe's
  // message.
  if (summary.result != 0) {
    item->setText(FileListBox::kDuration, QStringLiteral("–"));
    item->setText(FileListBox::kRecorded, QStringLiteral("cannot be read"));
    tip += QStringLiteral("\n") + QString::fromStdString(summary.message);
  } else {
    item->setText(FileListBox::kDuration, DurationText(summary.seconds));
    item->setText(FileListBox::kRecorded, summary.hasRecordingTime
                                              ? RecordedText(summary.recorded)
                                              : QStringLiteral("no recording time"));
  }
  for (int column = 0; column < FileListBox::kColumnCount; ++column) item->setToolTip(column, tip);
}

void FileList::RefreshDetails() {
  // Drops the requests not yet begun, then queues every row again with the current settings; rows
  // keep their old texts until the new answers replace them.
  probe_->Clear();
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    probe_->Probe(item->data(FileListBox::kName, FileListBox::kIdRole).toULongLong(),
                  item->data(FileListBox::kName, FileListBox::kPathRole).toString(),
                  JobDescriptionFrom(state_.settings));
  }
}

bool FileList::DetailsSettled() const {
  return probe_->Idle();
}

void FileList::ShowUtcNotice() {
  // Skipped while the settings turn the notice off; the flag is set before exec so that a call
  // arriving while the notice runs cannot open a second one.
  if (state_.settings.utcNoticeOff != 0 || noticeShown_) return;
  noticeShown_ = true;
  UtcNotice notice(state_.settings.utcNoticeOff, ZoneChoiceOf(state_.settings), list_->window());
  // Only the notice's preferences button leads on; any other way of closing it does nothing more.
  if (notice.exec() == UtcNotice::kOpenPreferences) Q_EMIT TimeZoneRequested();
}

void FileList::Remove() {
  if (list_->topLevelItemCount() == 0) return;
  std::vector<int> rows;
  for (QTreeWidgetItem* item : list_->selectedItems())
    rows.push_back(list_->indexOfTopLevelItem(item));
  // Without a selection the current entry goes, as the single-selection list did.
  if (rows.empty() && list_->currentItem()) rows.push_back(CurrentRow());
  if (!rows.empty()) {
    // Rows are sorted and taken from the last up, so each remaining index still names its row:
    // removing rows 1 and 3 of five takes 3, then 1.
    std::sort(rows.begin(), rows.end());
    const int first = rows.front();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) delete list_->takeTopLevelItem(*row);
    list_->clearSelection();
    // Selects the row now at the first removed position, or the new last row: removing rows 1 and
    // 3 of five leaves three and selects row 1; removing every row asks for row -1, which Select
    // ignores.
    Select(std::min(first, list_->topLevelItemCount() - 1));
    Q_EMIT ListChanged();
  }
  // Emitted even when nothing was removed, so a listener always hears the current entry after
  // Remove.
  EmitSelection();
}

void FileList::Clear() {
  if (list_->topLevelItemCount() == 0) return;
  if (QMessageBox::warning(list_->window(), QStringLiteral("Warning"),
                           QStringLiteral("Clear all files?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // Queued probes are dropped; an answer already under way finds no row and ShowDetails ignores
  // it.
  probe_->Clear();
  list_->clear();
  Q_EMIT ListChanged();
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
  Q_EMIT OutputFolderChanged();
}

std::vector<std::filesystem::path> FileList::Entries() const {
  std::vector<std::filesystem::path> entries;
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    entries.emplace_back(list_->PathAt(i).toStdString());
  return entries;
}

int FileList::Count() const {
  return list_->topLevelItemCount();
}

int FileList::CurrentRow() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item ? list_->indexOfTopLevelItem(item) : -1;
}

// Out-of-range rows, including -1, are ignored, since topLevelItem returns null for them.
void FileList::Select(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  if (item == nullptr) return;
  list_->setCurrentItem(item);
  list_->scrollToItem(item);
}

QString FileList::NameAt(int row) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  return item ? item->text(FileListBox::kName) : QString();
}

int64_t FileList::FramesAt(int row) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  return item ? item->data(FileListBox::kName, kFramesRole).toLongLong() : 0;
}

void FileList::ShowOutputFolder() {
  folder_->setText(QString::fromStdString(state_.outputFolder));
  // What the box is for, then the path whole, which the box may be too narrow to show.
  const QString what = TooltipOf(window_template::kMainWindow, kOutputFolder);
  folder_->setToolTip(folder_->text().isEmpty() ? what
                                                : what + QStringLiteral("\n") + folder_->text());
}

void FileList::SetIdle(bool idle) {
  // buttons_ holds all four buttons, Browse included, so the output folder cannot change during a
  // run either.
  for (QPushButton* button : buttons_) button->setEnabled(idle);
  // A drop adds files as Add does, so it waits for the run to end as well.
  list_->setAcceptDrops(idle);
}

void FileList::EmitSelection() {
  const QTreeWidgetItem* item = list_->currentItem();
  // The path role rather than the shown name, so two files of the same name in different folders
  // stay apart.
  Q_EMIT SelectionChanged(item ? item->data(FileListBox::kName, FileListBox::kPathRole).toString()
                               : QString());
}

}  // namespace quarvix
