// What the Stamp command checks before a run starts: the files that cannot be stamped into the
// output folder, listed in one box, and the files already stamped there with these settings,
// with the question whether to stamp them again.
#pragma once

class QWidget;

namespace quarvix {

struct PreparedBatch;

// Shows what preparing the batch found (a batch it refuses is not its business: the front end
// shows the refusal) and asks what it leaves open. False when the run is not to start;
// `skipStamped` gets whether the files already stamped are to be skipped.
bool ConfirmPreparedBatch(QWidget* parent, const PreparedBatch& batch, bool& skipStamped);

}  // namespace quarvix
