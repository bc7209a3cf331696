// Where a job reports to whoever started it: its log lines, its progress, and the request to
// stop its stages when one of them failed.
#pragma once

#include "platform/log.h"

namespace quarvix {

class JobReporter {
 public:
  virtual ~JobReporter() = default;
  // One line, whole as the user reads it (it may end with a line break). Called under the
  // job's callback lock, so that one report goes through at a time.
  virtual void Line(const LogEntry& entry) = 0;
  // Percent done of the file, 0..100; called only when the callback lock was free.
  virtual void Progress(float percent) = 0;
  // A stage failed: the receiver stops the time-code, decode, stamp and encode stages and waits
  // for each. Called without the callback lock.
  virtual void Abort() = 0;
};

}  // namespace quarvix
