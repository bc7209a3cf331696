/*
 * Builds the end-of-run dialog from the batch's per-file outcomes. It shows a bold headline beside
 * the style's message icon, a line of counts, and a three-column table of each outcome that was
 * not stamped. Counts and Reason are static, so they work without a dialog. Headline and Rows read
 * back what the dialog shows. The View Log button only re-emits its click as ViewLogRequested, and
 * Close rejects the dialog.
 */
#include "app/run_summary.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarvix {
namespace {

QString What(const FileOutcome& outcome) {
  // Skipped takes precedence over interrupted; any other unstamped outcome is reported as failed.
  if (outcome.skipped) return QStringLiteral("skipped");
  if (outcome.interrupted) return QStringLiteral("stopped");
  return QStringLiteral("failed");
}

// kInformation, and any value the switch does not name, fall through to the information icon.
QStyle::StandardPixmap PixmapOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning:
      return QStyle::SP_MessageBoxWarning;
    case MessageIcon::kError:
      return QStyle::SP_MessageBoxCritical;
    case MessageIcon::kInformation:
      break;
  }
  return QStyle::SP_MessageBoxInformation;
}

}  // namespace

QString RunSummary::Reason(const FileOutcome& outcome) {
  QString reason = QString::fromStdString(outcome.status.message).trimmed();
  // Lines that start with the file's name say it once, in the table's first column.
  const QString name = QString::fromStdString(outcome.input.filename().string());
  // A message "a.mov: codec not found" for file a.mov becomes "codec not found"; the extra 2 skips
  // the colon and space.
  if (reason.startsWith(name + QStringLiteral(": "))) reason = reason.mid(name.size() + 2);
  // An empty message, or one that was only the name prefix, still gets a reason.
  if (reason.isEmpty())
    reason = outcome.interrupted ? QStringLiteral("stopped by the user")
                                 : QStringLiteral("see the log for what happened");
  return reason;
}

QString RunSummary::Counts(const std::vector<FileOutcome>& outcomes, int fileCount) {
  int stamped = 0, failed = 0, skipped = 0, stopped = 0;
  for (const FileOutcome& outcome : outcomes) {
    // The checks run in the same order as What, stamped first, so each outcome counts once.
    if (outcome.stamped)
      ++stamped;
    else if (outcome.skipped)
      ++skipped;
    else if (outcome.interrupted)
      ++stopped;
    else
      ++failed;
  }
  QStringList parts{QStringLiteral("%1 of %2 stamped").arg(stamped).arg(fileCount)};
  if (failed) parts << QStringLiteral("%1 failed").arg(failed);
  if (skipped) parts << QStringLiteral("%1 skipped").arg(skipped);
  if (stopped) parts << QStringLiteral("%1 stopped").arg(stopped);
  // Files the run never reached have no outcome. For example, 10 files with 5 stamped and 2 failed
  // give "5 of 10 stamped, 2 failed, 3 not started."
  const int notStarted = fileCount - static_cast<int>(outcomes.size());
  if (notStarted > 0) parts << QStringLiteral("%1 not started").arg(notStarted);
  return parts.join(QStringLiteral(", ")) + QStringLiteral(".");
}

RunSummary::RunSummary(const QString& headline, MessageIcon icon,
                       const std::vector<FileOutcome>& outcomes, int fileCount, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Stamping Finished"));
  auto* iconLabel = new QLabel(this);
  // The icon is drawn at the style's message box icon size, so it matches a standard message box.
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  iconLabel->setPixmap(style()->standardIcon(PixmapOf(icon), nullptr, this).pixmap(size, size));
  headline_ = new QLabel(headline, this);
  headline_->setWordWrap(true);
  QFont bold = headline_->font();
  bold.setBold(true);
  headline_->setFont(bold);
  auto* counts = new QLabel(Counts(outcomes, fileCount), this);

  table_ = new QTreeWidget(this);
  table_->setColumnCount(3);
  table_->setHeaderLabels(
      {QStringLiteral("File"), QStringLiteral("Result"), QStringLiteral("Reason")});
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setWordWrap(false);
  for (const FileOutcome& outcome : outcomes) {
    // Stamped files need no row, so the table holds only the files that went wrong.
    if (outcome.stamped) continue;
    auto* row = new QTreeWidgetItem(table_);
    const QString path = QString::fromStdString(outcome.input.string());
    row->setText(0, QString::fromStdString(outcome.input.filename().string()));
    row->setText(1, What(outcome));
    row->setText(2, Reason(outcome));
    // The name column shows just the file name, so the full path is left to the tooltip. Word wrap
    // is off, so a long reason is repeated in its tooltip.
    row->setToolTip(0, path);
    row->setToolTip(2, row->text(2));
  }
  table_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  const bool listed = table_->topLevelItemCount() > 0;
  // If every reached file was stamped, the table is hidden.
  table_->setVisible(listed);
  // The minimum width leaves room for about 90 average characters across the three columns.
  table_->setMinimumWidth(fontMetrics().averageCharWidth() * 90);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* viewLog =
      buttons->addButton(QStringLiteral("View Log"), QDialogButtonBox::ActionRole);
  connect(viewLog, &QPushButton::clicked, this, &RunSummary::ViewLogRequested);
  // The Close button emits rejected, which closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  buttons->button(QDialogButtonBox::Close)->setDefault(true);

  auto* top = new QHBoxLayout;
  top->addWidget(iconLabel, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(headline_);
  texts->addWidget(counts);
  top->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(table_, 1);
  layout->addWidget(buttons);
  // Without the table, the stretch keeps the texts and buttons packed at the top.
  if (!listed) layout->addStretch();
}

QString RunSummary::Headline() const {
  return headline_->text();
}

QStringList RunSummary::Rows() const {
  QStringList rows;
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = table_->topLevelItem(i);
    // Each row reads "name | result | reason".
    rows << row->text(0) + QStringLiteral(" | ") + row->text(1) + QStringLiteral(" | ") +
                row->text(2);
  }
  return rows;
}

}  // namespace quarvix
