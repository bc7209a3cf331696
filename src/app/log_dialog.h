// "Quarvix Log": the log lines of this program run, in a window that "ViewLog" shows and "Close"
// hides again. The lines themselves live in the LogBook; the window shows them.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;

namespace quarvix {

class LogDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kList = 1026;

  explicit LogDialog(QWidget* parent = nullptr);

  void AppendLines(const std::vector<std::string>& lines);
  QListWidget* List() const { return list_; }

 private:
  QListWidget* list_;
};

}  // namespace quarvix
