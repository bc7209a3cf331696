// Prepares the Stamp command's batch (check, plan, back-end choice) on a thread of its own: the
// plan reads the output folder and sources, and the choice asks the hardware probes, any of
// which can take seconds. The window's thread never waits for them; the finding comes back to
// it as a queued call.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

#include "engine/back_ends.h"
#include "session/batch_start.h"
#include "stamp/format_tables.h"

namespace quarvix {

class BatchPreparer : public QObject {
 public:
  // `done` runs on the thread that owns this object.
  explicit BatchPreparer(std::function<void(const PreparedBatch&)> done, QObject* parent = nullptr);
  // Waits for a preparation under way; its finding is dropped.
  ~BatchPreparer() override;

  // Starts preparing `request` (PrepareBatch, looking for files already stamped). False when a
  // preparation is under way already.
  bool Prepare(BatchRequest request, const FormatTables& formats, const BackEndProbes& probes);
  // From Prepare until its finding has been handed over.
  bool Busy() const { return busy_; }

 private:
  std::function<void(const PreparedBatch&)> done_;
  std::atomic<bool> busy_{false};
  std::thread thread_;
};

}  // namespace quarvix
