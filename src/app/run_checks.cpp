#include "app/run_checks.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "engine/batch_run.h"
#include "engine/run_plan.h"

namespace quarvix {
namespace {

// More lines than this go into the box's details only.
constexpr int kProblemLinesShown = 10;

// The one box that lists every file that cannot be stamped. True when the others are to be.
bool ConfirmProblems(QWidget* parent, const BatchPlan& plan, const BatchRequest& request) {
  const int problems = plan.ProblemCount();
  const int files = static_cast<int>(request.files.size());
  const std::vector<std::string> lines = plan.ProblemLines(request.files);
  QString text =
      problems == files
          ? QStringLiteral("None of the files can be stamped:\n")
          : QStringLiteral("%1 of %2 files cannot be stamped:\n").arg(problems).arg(files);
  QString all;
  for (size_t i = 0; i < lines.size(); ++i) {
    const QString line = QString::fromStdString(lines[i]);
    all += line + '\n';
    if (static_cast<int>(i) < kProblemLinesShown) text += '\n' + line;
  }
  if (problems > kProblemLinesShown)
    text +=
        QStringLiteral("\n... and %1 more (see the details)").arg(problems - kProblemLinesShown);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::NoButton,
                  parent);
  if (problems > kProblemLinesShown) box.setDetailedText(all);
  if (problems == files) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return false;
  }
  box.setInformativeText(QStringLiteral("The other %1 can be stamped.").arg(files - problems));
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("Stamp the others"));
  box.setDefaultButton(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

// Whether the files already stamped are to be skipped (true) or stamped again.
bool SkipStamped(QWidget* parent, int stamped, int files) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Information"),
                  QString::fromStdString(AlreadyStampedSummary(stamped, files)),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setInformativeText(
      QStringLiteral("Skipped files count as done. Stamped again, they get new outputs beside "
                     "the earlier ones (-1, -2, ...)."));
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Skip them"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Stamp again"));
  // Closing the box makes no duplicates.
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

bool CheckBeforeRun(QWidget* parent, const AppSettings& settings, const FormatTables& formats,
                    BatchRequest& request) {
  if (request.files.empty() || request.outputFolder.empty() ||
      !OutputFolderProblem(request.outputFolder).empty())
    return true;
  // Sources are read only where an earlier output may be, but that can take a moment.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto plan = std::make_shared<BatchPlan>(PlanBatch(request, settings, formats, true));
  QApplication::restoreOverrideCursor();
  if (plan->ProblemCount() > 0 && !ConfirmProblems(parent, *plan, request)) return false;
  if (const int stamped = plan->StampedCount(); stamped > 0)
    request.skipStamped = SkipStamped(parent, stamped, static_cast<int>(request.files.size()));
  request.plan = std::move(plan);
  return true;
}

}  // namespace quarvix
