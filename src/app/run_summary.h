// The one window at the end of a run: how many files were stamped, and each file that was not,
// with its reason, in a table; the log one click away.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "engine/batch_run.h"

class QLabel;
class QTreeWidget;

namespace quarvix {

class RunSummary : public QDialog {
  Q_OBJECT

 public:
  // `headline` is the batch's own closing sentence; `outcomes` every file the run reached.
  RunSummary(const QString& headline, MessageIcon icon, const std::vector<FileOutcome>& outcomes,
             int fileCount, QWidget* parent = nullptr);

  QString Headline() const;
  // The table's rows: name, what happened, why.
  QStringList Rows() const;

  // "3 stamped, 1 failed, 1 skipped, 2 not started."
  static QString Counts(const std::vector<FileOutcome>& outcomes, int fileCount);
  // The reason as a sentence without the file's name in front of it.
  static QString Reason(const FileOutcome& outcome);

 Q_SIGNALS:
  void ViewLogRequested();

 private:
  QLabel* headline_;
  QTreeWidget* table_;
};

}  // namespace quarvix
