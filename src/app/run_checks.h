// What the Stamp command checks before a run starts: the files that cannot be stamped into the
// output folder, listed in one box, and the files already stamped there with these settings,
// with the question whether to stamp them again.
#pragma once

class QWidget;

namespace quarvix {

struct BatchRequest;
struct FormatTables;

// Fills the request's plan and skipStamped from the user's answers, for the request's job. False
// when the run is not to start. A request the batch refuses anyway (no file, no usable output
// folder) passes unchanged: the batch's own message says why.
bool CheckBeforeRun(QWidget* parent, const FormatTables& formats, BatchRequest& request);

}  // namespace quarvix
