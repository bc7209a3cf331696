// Sessions, their device threads and the synchronisation of their work.
#include <chrono>
#include <mutex>
#include <set>
#include <string_view>

#include "decoder.h"
#include "emulator.h"
#include "encoder.h"

namespace mfxemu {
namespace {

// The API this runtime implements.
constexpr mfxU16 kApiMajor = 1;
// MFXInit accepts a caller's version only with major 1 and a minor of at most this.
constexpr mfxU16 kApiMinor = 35;

// Addresses of every open session, which Find checks handles against; initCalls numbers MFXInit
// calls under the same mutex.
std::mutex sessionsMutex;
std::set<Session*> sessions;
int initCalls = 0;

}  // namespace

Device::Device() : thread_([this] { Loop(); }) {}

// Queued tasks are aborted and their dropped hooks called under the lock; a task already running
// is not interrupted, so the join waits for it to finish.
Device::~Device() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    for (const auto& task : queue_) {
      if (task->dropped) task->dropped();
      task->done = true;
      task->status = MFX_ERR_ABORTED;
    }
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

// A hanging task at the front holds back every task behind it. Work runs with the lock released,
// after the configured delay, so Submit, Wait and Done do not block on it; status and done are set
// under the lock before waiters are woken.
void Device::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock,
                  [this] { return quitting_ || (!queue_.empty() && !queue_.front()->hangs); });
    if (quitting_) return;
    running_ = queue_.front();
    queue_.pop_front();
    lock.unlock();
    const int delay = CurrentConfig().delayMs;
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const mfxStatus status = running_->work(lost_);
    lock.lock();
    running_->status = status;
    running_->done = true;
    running_.reset();
    changed_.notify_all();
  }
}

void Device::Submit(const std::shared_ptr<Task>& task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(task);
  }
  changed_.notify_all();
}

// A wait of 0 only checks; on timeout the task stays pending and MFX_WRN_IN_EXECUTION is returned.
mfxStatus Device::Wait(Task& task, uint32_t waitMs) {
  std::unique_lock lock(mutex_);
  const bool done =
      changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&task] { return task.done; });
  return done ? task.status : MFX_WRN_IN_EXECUTION;
}

bool Device::Done(const Task& task) {
  std::lock_guard lock(mutex_);
  return task.done;
}

// After the owner's queued tasks are aborted it blocks until no task of that owner is running, so
// on return none of its work is in progress; called from that owner's own running work it would
// wait forever.
void Device::DropTasksOf(int owner) {
  std::unique_lock lock(mutex_);
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->owner != owner) {
      ++it;
      continue;
    }
    if ((*it)->dropped) (*it)->dropped();
    (*it)->done = true;
    (*it)->status = MFX_ERR_ABORTED;
    it = queue_.erase(it);
  }
  changed_.wait(lock, [this, owner] { return !running_ || running_->owner != owner; });
  changed_.notify_all();
}

// The map keeps the task alive until it is synced or the session closes; its address is the sync
// point handle.
mfxSyncPoint Session::Register(const std::shared_ptr<Task>& task) {
  std::lock_guard lock(syncMutex);
  syncPoints[task.get()] = task;
  Live("syncpoints", 1);
  return reinterpret_cast<mfxSyncPoint>(task.get());
}

// The handle is only compared against the open set, never dereferenced here, so a stale handle is
// reported instead of used.
Session* Find(mfxSession handle, const char* call) {
  auto* session = reinterpret_cast<Session*>(handle);
  std::lock_guard lock(sessionsMutex);
  if (sessions.count(session)) return session;
  Violation(std::string(call) + " on a session that is not open");
  return nullptr;
}

}  // namespace mfxemu

using namespace mfxemu;

extern "C" {

// The call index is taken before any check, so failed calls count toward sessionRefusedFrom too:
// with 2, the first two calls may open sessions and every later call gets MFX_ERR_UNSUPPORTED.
mfxStatus MFXInit(mfxIMPL impl, mfxVersion* version, mfxSession* out) {
  Count("MFXInit");
  int call;
  {
    std::lock_guard lock(sessionsMutex);
    call = initCalls++;
  }
  if (!out) return MFX_ERR_NULL_PTR;
  *out = nullptr;
  // A hardware runtime: it serves the hardware implementation (and "any").
  const mfxIMPL base = MFX_IMPL_BASETYPE(impl);
  if (base == MFX_IMPL_SOFTWARE) return MFX_ERR_UNSUPPORTED;
  if (version && (version->Major != kApiMajor || version->Minor > kApiMinor))
    return MFX_ERR_UNSUPPORTED;
  const int refusedFrom = CurrentConfig().sessionRefusedFrom;
  if (refusedFrom >= 0 && call >= refusedFrom) return MFX_ERR_UNSUPPORTED;
  auto* session = new Session;
  {
    std::lock_guard lock(sessionsMutex);
    sessions.insert(session);
  }
  Live("sessions", 1);
  *out = reinterpret_cast<mfxSession>(session);
  return MFX_ERR_NONE;
}

// The session leaves the open set before it is deleted, so Find stops returning it; its unsynced
// points are dropped with it.
mfxStatus MFXClose(mfxSession handle) {
  Session* session = Find(handle, "MFXClose");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  // Closing a session closes what is still open in it.
  CloseDecoder(*session);
  CloseEncoder(*session);
  {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(session);
  }
  {
    std::lock_guard lock(session->syncMutex);
    Live("syncpoints", -static_cast<int>(session->syncPoints.size()));
    session->syncPoints.clear();
  }
  delete session;
  Live("sessions", -1);
  return MFX_ERR_NONE;
}

mfxStatus MFXQueryIMPL(mfxSession handle, mfxIMPL* impl) {
  if (!Find(handle, "MFXQueryIMPL")) return MFX_ERR_INVALID_HANDLE;
  if (!impl) return MFX_ERR_NULL_PTR;
  *impl = MFX_IMPL_HARDWARE;
  return MFX_ERR_NONE;
}

mfxStatus MFXQueryVersion(mfxSession handle, mfxVersion* version) {
  if (!Find(handle, "MFXQueryVersion")) return MFX_ERR_INVALID_HANDLE;
  if (!version) return MFX_ERR_NULL_PTR;
  version->Major = kApiMajor;
  version->Minor = kApiMinor;
  return MFX_ERR_NONE;
}

mfxStatus MFXVideoCORE_SyncOperation(mfxSession handle, mfxSyncPoint point, mfxU32 wait) {
  Session* session = Find(handle, "MFXVideoCORE_SyncOperation");
  if (!session) return MFX_ERR_INVALID_HANDLE;
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(session->syncMutex);
    const auto it = session->syncPoints.find(reinterpret_cast<Task*>(point));
    if (it != session->syncPoints.end()) task = it->second;
  }
  if (!task) {
    Violation("MFXVideoCORE_SyncOperation on a sync point that is not pending");
    return MFX_ERR_NULL_PTR;
  }
  // The local reference keeps the task alive while waiting without the lock. A timed-out point
  // stays syncable; a finished one is erased, so syncing it again is a violation.
  const mfxStatus status = session->device.Wait(*task, wait);
  if (status == MFX_WRN_IN_EXECUTION) return status;
  {
    std::lock_guard lock(session->syncMutex);
    // Counted only when this call did the erasing, since MFXClose may already have cleared the
    // map.
    if (session->syncPoints.erase(task.get())) Live("syncpoints", -1);
  }
  return status;
}

// What the probe tests ask the stand-ins: the MFXInit calls and the sessions still open.
int StandInCounter(const char* name) {
  const std::string_view what(name);
  if (what == "MFXInit") return MfxEmuCounter("MFXInit");
  if (what == "sessionsAlive") return MfxEmuCounter("sessions");
  return -1;
}

}  // extern "C"
