// The right-hand column's files group: the list of files to stamp with Add, Remove and Clear,
// and the output folder with Browse. Each listed file shows its size, duration and recording
// time as soon as a probe off the window's thread has found them.
#pragma once

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_summary.h"

class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

namespace quarvix {

class ControlLayout;
class FileDetailsProbe;
class FileListBox;
class ShellServices;
struct SessionState;

class FileList : public QObject {
  Q_OBJECT

 public:
  // The longest output folder a project or configuration file can hold.
  static constexpr int kMaxFolderUnits = 127;

  FileList(ControlLayout& layout, SessionState& state, ShellServices& shell,
           std::function<void(const std::string&)> log, QObject* parent = nullptr);

  // The commands of the four buttons. Remove takes every selected file.
  void Add();
  void Remove();
  void Clear();
  void Browse();
  // Files from outside the file dialog (a drop, the command line): only existing MP4 and MOV
  // files not yet listed are added; each refused one gets a log line.
  void AddFromOutside(const QStringList& paths);

  std::vector<std::filesystem::path> Entries() const;
  int Count() const;
  int CurrentRow() const;
  void Select(int row);
  // The file's name as the list shows it.
  QString NameAt(int row) const;
  // The frames of a listed file, once its probe has told them; 0 until then or when unreadable.
  int64_t FramesAt(int row) const;
  // The output folder as the state holds it.
  void ShowOutputFolder();
  // The buttons, and drops onto the list, are usable only while no batch runs.
  void SetIdle(bool idle);
  // The recording times follow the settings: probes every file again (after a change of the
  // zone or the time adjustment).
  void RefreshDetails();
  // Whether every probe asked for has been answered (tests).
  bool DetailsSettled() const;

 Q_SIGNALS:
  // The entry the preview shows changed (empty: none).
  void SelectionChanged(const QString& path);
  // Files were added or removed.
  void ListChanged();
  void OutputFolderChanged();
  // The About UTC notice's button: the Preferences, at the time zone.
  void TimeZoneRequested();

 private:
  // Appends the files, selects the first new entry and shows the About UTC notice.
  void Append(const QStringList& paths);
  void ShowUtcNotice();
  void EmitSelection();
  void ProbeItem(QTreeWidgetItem* item);
  void ShowDetails(quint64 id, const FileSummary& summary);
  bool Listed(const QString& path) const;

  SessionState& state_;
  ShellServices& shell_;
  std::function<void(const std::string&)> log_;
  FileListBox* list_;
  QLineEdit* folder_;
  QList<QPushButton*> buttons_;
  FileDetailsProbe* probe_;
  quint64 nextId_ = 1;
  // The notice opens once per program run.
  bool noticeShown_ = false;
};

}  // namespace quarvix
