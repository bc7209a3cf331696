/*
 * Turns a batch request into a PreparedBatch and later starts it. CheckRequest sets the refusal
 * text, caption and icon. Only a batch that is not refused gets a plan and back-end threads, and
 * the log lines of that choice are collected into choiceLines. StartBatch copies the request and
 * attaches the plan, threads and lines before handing it to the run.
 */
#include "session/batch_start.h"

#include <utility>

#include "engine/output_folder_check.h"
#include "engine/output_naming.h"

namespace quarvix {
namespace {

// Why no file of the request can start; empty when some can.
void CheckRequest(PreparedBatch& batch) {
  const BatchRequest& request = batch.request;
  // An empty list is information rather than an error; every later refusal uses the Error caption,
  // which is set even when nothing is refused.
  if (request.files.empty()) {
    batch.refusal = "No file to stamp.";
    batch.refusalCaption = "Information";
    batch.refusalIcon = MessageIcon::kInformation;
    return;
  }
  batch.refusalCaption = "Error";
  batch.refusalIcon = MessageIcon::kError;
  if (std::string problem = OutputFolderProblem(request.outputFolder); !problem.empty()) {
    batch.refusal = std::move(problem);
    return;
  }
  if (request.description.renameOutput) {
    const std::string& pattern = request.description.renamePattern;
    if (const std::string problem = RenamePatternProblem(pattern); !problem.empty())
      batch.refusal = "The rename pattern \"" + pattern + "\" cannot name a file: " + problem + ".";
  }
}

}  // namespace

PreparedBatch PrepareBatch(BatchRequest request, const FormatTables& formats,
                           const BackEndProbes& probes, bool findStamped) {
  PreparedBatch batch;
  batch.request = std::move(request);
  CheckRequest(batch);
  // A refused batch returns with a null plan and no threads.
  if (batch.Refused()) return batch;
  batch.plan = std::make_shared<const BatchPlan>(PlanBatch(batch.request, formats, findStamped));
  std::vector<LogEntry>& lines = batch.choiceLines;
  batch.threads =
      JobThreadsFor(BackEndRequestOf(batch.request.description), probes.table, probes.answer,
                    Log([&lines](const LogEntry& entry) { lines.push_back(entry); }));
  return batch;
}

bool StartBatch(BatchRun& run, const PreparedBatch& batch, bool skipStamped) {
  if (batch.Refused()) return false;
  // Works on a copy because the prepared batch is const; its plan, threads and lines are attached
  // to the copy.
  BatchRequest request = batch.request;
  request.plan = batch.plan;
  request.skipStamped = skipStamped;
  request.threads = batch.threads;
  request.choiceLines = batch.choiceLines;
  return run.Stamp(request);
}

}  // namespace quarvix
