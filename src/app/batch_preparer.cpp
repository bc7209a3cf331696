#include "app/batch_preparer.h"

#include <QMetaObject>
#include <utility>

namespace quarvix {

BatchPreparer::BatchPreparer(std::function<void(const PreparedBatch&)> done, QObject* parent)
    : QObject(parent), done_(std::move(done)) {}

BatchPreparer::~BatchPreparer() {
  if (thread_.joinable()) thread_.join();
}

bool BatchPreparer::Prepare(BatchRequest request, const FormatTables& formats,
                            const BackEndProbes& probes) {
  if (busy_) return false;
  // The previous preparation has handed over its finding, so its thread has ended or is about to.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  thread_ = std::thread([this, request = std::move(request), formats, probes]() mutable {
    PreparedBatch batch = PrepareBatch(std::move(request), formats, probes, true);
    // Dropped, not run, when this object is gone by then (its destructor waits for this thread,
    // so the call is queued before it is).
    QMetaObject::invokeMethod(
        this,
        [this, batch = std::move(batch)] {
          busy_ = false;
          done_(batch);
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace quarvix
