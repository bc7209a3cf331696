// Check, plan and start of a batch, the same for both front ends. Preparing reads the output
// folder, may read sources where an earlier output may be, and asks the hardware probes, so a
// window runs it on a worker thread; the front end only shows what it found and asks the user
// what the findings leave open. Starting touches neither the disk nor a probe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/back_ends.h"
#include "engine/batch_run.h"
#include "engine/run_plan.h"

namespace quarvix {

struct FormatTables;

struct PreparedBatch {
  BatchRequest request;
  // Why no file can start (no file, no usable output folder, a rename pattern that names
  // nothing), as the box says it; empty when the batch can start.
  std::string refusal;
  std::string refusalCaption;
  MessageIcon refusalIcon = MessageIcon::kError;
  // Every file of the request, and the ones already stamped when they were looked for. Null
  // when refused.
  std::shared_ptr<const BatchPlan> plan;
  // The back ends this machine has for the request, and what their choice says (logged when
  // the run starts, before its first file).
  JobThreads threads;
  std::vector<LogEntry> choiceLines;

  bool Refused() const { return !refusal.empty(); }
};

// Checks and plans `request` and chooses its back ends with `probes`. With `findStamped` the plan
// also names the files already stamped into the folder with these settings.
PreparedBatch PrepareBatch(BatchRequest request, const FormatTables& formats,
                           const BackEndProbes& probes, bool findStamped);

// Starts a prepared batch on `run`, the files already stamped skipped when `skipStamped`. False
// when nothing was started (refused, already running, or no thread: the run has said why).
bool StartBatch(BatchRun& run, const PreparedBatch& batch, bool skipStamped);

}  // namespace quarvix
