// The right-hand column's files group: the list of files to stamp with Add, Remove and Clear,
// and the output folder with Browse.
#pragma once

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace quarvix {

class ControlLayout;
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

  // The commands of the four buttons.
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
  // The output folder as the state holds it.
  void ShowOutputFolder();
  // The buttons, and drops onto the list, are usable only while no batch runs.
  void SetIdle(bool idle);

 Q_SIGNALS:
  // The entry the preview shows changed (empty: none).
  void SelectionChanged(const QString& path);

 private:
  // Appends the files, selects the first new entry and shows the About UTC notice.
  void Append(const QStringList& paths);
  void ShowUtcNotice();
  void EmitSelection();

  SessionState& state_;
  ShellServices& shell_;
  std::function<void(const std::string&)> log_;
  FileListBox* list_;
  QLineEdit* folder_;
  QList<QPushButton*> buttons_;
};

}  // namespace quarvix
