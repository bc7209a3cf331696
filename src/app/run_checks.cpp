/*
 * Turns what preparing a batch found into at most two modal questions before a run. The first
 * lists the files that cannot be stamped, grouped by reason; the second asks whether files already
 * stamped are to be skipped. When no file can be stamped, the first box offers only OK and the run
 * does not start.
 */
#include "app/run_checks.h"

#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/batch_run.h"
#include "engine/run_plan.h"
#include "session/batch_start.h"

namespace quarvix {
namespace {

// More files than this go into the box's details only.
constexpr int kProblemLinesShown = 10;

// The one box that lists every file that cannot be stamped, under its reason. True when the
// others are to be stamped.
bool ConfirmProblems(QWidget* parent, const BatchPlan& plan, const BatchRequest& request) {
  const int problems = plan.ProblemCount();
  const int files = static_cast<int>(request.files.size());
  std::vector<std::pair<std::string, QStringList>> byReason;
  // Plan entries are matched to requested files by index, and the loop stops at the shorter of the
  // two lists.
  for (size_t i = 0; i < plan.files.size() && i < request.files.size(); ++i) {
    const std::string& reason = plan.files[i].problem;
    if (reason.empty()) continue;
    auto group = std::find_if(byReason.begin(), byReason.end(),
                              [&reason](const auto& g) { return g.first == reason; });
    // Groups keep the order in which their reason first appears: reasons A, B, A give A with the
    // first and third files, then B with the second.
    if (group == byReason.end()) group = byReason.insert(byReason.end(), {reason, {}});
    group->second.append(QString::fromStdString(request.files[i].string()));
  }
  QString text = problems == files
                     ? QStringLiteral("None of the files can be stamped.")
                     : QStringLiteral("%1 of %2 files cannot be stamped.").arg(problems).arg(files);
  QString details;
  int shown = 0;
  for (const auto& [reason, inputs] : byReason) {
    text += "\n\n" + QString::fromStdString(reason);
    details += QString::fromStdString(reason) + '\n';
    for (const QString& input : inputs) {
      details += "    " + input + '\n';
      // The count runs across all groups, so only the first ten files overall appear in the text,
      // while the details hold every file.
      if (shown++ < kProblemLinesShown) text += "\n    " + input;
    }
  }
  // With 13 problems, ten files are listed and the text ends with "... and 3 more"; the details
  // are attached only in that case.
  if (problems > kProblemLinesShown)
    text +=
        QStringLiteral("\n... and %1 more (see the details)").arg(problems - kProblemLinesShown);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::NoButton,
                  parent);
  if (problems > kProblemLinesShown) box.setDetailedText(details);
  // When every file has a problem there is nothing left to ask, so the box has only OK and the run
  // is refused.
  if (problems == files) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return false;
  }
  box.setInformativeText(
      files - problems == 1 ? QStringLiteral("The other file can be stamped.")
                            : QStringLiteral("The other %1 can be stamped.").arg(files - problems));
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

bool ConfirmPreparedBatch(QWidget* parent, const PreparedBatch& batch, bool& skipStamped) {
  const BatchPlan& plan = *batch.plan;
  const BatchRequest& request = batch.request;
  // A batch without problems skips the first box.
  if (plan.ProblemCount() > 0 && !ConfirmProblems(parent, plan, request)) return false;
  // skipStamped is set even when nothing is stamped yet, so the caller always receives a value.
  skipStamped = true;
  if (const int stamped = plan.StampedCount(); stamped > 0)
    skipStamped = SkipStamped(parent, stamped, static_cast<int>(request.files.size()));
  return true;
}

}  // namespace quarvix
