// What the Stamp command finds before any work: the files that cannot be stamped into the output
// folder, and those that already have a complete output there, made from the same source with
// the same settings. Both front ends show it before the run; the batch run follows it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/output_folder_check.h"

namespace quarvix {

struct BatchRequest;
struct FormatTables;

struct PlannedFile {
  // The name OutputPathFor gives.
  std::filesystem::path output;
  // Why the file is not stamped (its output would be the file itself); empty when it can be.
  std::string problem;
  // An earlier output of the same source with the same settings; empty when there is none (or
  // it was not looked for).
  std::filesystem::path stampedAs;
};

struct BatchPlan {
  std::vector<PlannedFile> files;

  int ProblemCount() const;
  int StampedCount() const;
  // "<input>: <problem>" for each file that cannot be stamped, in list order.
  std::vector<std::string> ProblemLines(const std::vector<std::filesystem::path>& inputs) const;
};

// Plans every file of the request. With `findStamped` it also looks for earlier outputs: under
// the input's name with ".mp4" and its "-N" variants, and under the names the rename pattern
// can give; a candidate counts only when it is a whole MP4 whose record names this source and
// these settings. Sources are read only where such a candidate exists.
BatchPlan PlanBatch(const BatchRequest& request, const FormatTables& formats, bool findStamped);

// "12 of 200 files are already stamped in this folder with these settings."
std::string AlreadyStampedSummary(int stamped, int files);

// The log line of a file skipped as already stamped: "clip.mov: already stamped as clip.mp4;
// skipped."
std::string AlreadyStampedLine(const std::filesystem::path& input,
                               const std::filesystem::path& output);

}  // namespace quarvix
