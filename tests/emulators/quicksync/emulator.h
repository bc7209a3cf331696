// The Media SDK runtime emulator: a libmfx.so.1 that serves a "hardware" implementation which
// decodes with libavcodec and encodes with libx264, behind the dispatcher's own entry points.
//
// It behaves as the Media SDK documents: every session runs its work on a device thread of its
// own, so DecodeFrameAsync and EncodeFrameAsync only queue it and MFXVideoCORE_SyncOperation
// waits for it; a component holds each surface it works with by raising its Locked counter
// (atomically, from the device thread too) until it is done with it, and a decoder keeps its
// output surfaces a while as references; the decoder gathers access units across calls, answers
// MFX_ERR_MORE_DATA and MFX_ERR_MORE_SURFACE, gives its pictures in display order, and meets a
// new sequence header with MFX_WRN_VIDEO_PARAM_CHANGED, or with
// MFX_ERR_INCOMPATIBLE_VIDEO_PARAM (leaving the header unread) when the new stream needs a
// larger picture or more surfaces.
//
// Breaches of the API's contract by the caller (a surface the runtime still holds handed in as
// a new one, an unknown session or sync point, a bitstream whose lengths do not fit its buffer,
// unmapped or too small surfaces) are recorded as violations, so tests can assert there were
// none.
//
// Control: the environment variable QUARVIX_MFX_EMULATOR, or MfxEmuConfigure() with the same
// text: comma-separated items, each `name` or `name:value`:
//   session-refused        every MFXInit is refused (MFX_ERR_UNSUPPORTED)
//   session-refused:N      MFXInit calls from the N-th on (from 0) are refused
//   init-unsupported:decode / init-unsupported:encode
//                          MFXVideoDECODE_Init / MFXVideoENCODE_Init answer MFX_ERR_UNSUPPORTED
//   decode-busy:N / encode-busy:N
//                          the next N frame calls of that kind answer MFX_WRN_DEVICE_BUSY
//   small-buffer:K         the K-th picture of an encoder (from 0) answers
//                          MFX_ERR_NOT_ENOUGH_BUFFER once, and the encoder's BufferSizeInKB grows
//                          past the buffer it was given
//   decode-lost:K / encode-lost:K
//                          the device is lost at the K-th access unit or picture
//   decode-no-surface:K / encode-no-surface:K
//                          from the K-th access unit or picture on, the component keeps every
//                          surface it takes until it is closed
//   decode-sync-timeout:K / encode-sync-timeout:K
//                          the K-th decoded or encoded picture never finishes (the device hangs)
//   delay:MS               each piece of work takes MS milliseconds on the device
// The faults at K fire once, in the first component that gets that far. A lost device fails every
// call of its session but the closing ones.
//
// Counters (MfxEmuCounter): "picturesDecoded", the pictures the decoder handed out;
// "picturesEncoded", the pictures the encoder took; "busy", the busy answers of either kind;
// "notEnoughBuffer", the pictures answered MFX_ERR_NOT_ENOUGH_BUFFER; the calls "MFXInit",
// "DecodeFrameAsync" and "EncodeFrameAsync" past their busy answers; "incompatible" and
// "param-changed", the new sequence headers met. A test that runs the code under test in a child
// process names a file in QUARVIX_MFX_EMULATOR_COUNTS, where the child's emulator keeps them.
#pragma once

#include <mfxvideo.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "h264_syntax.h"

namespace mfxemu {

struct Config {
  int sessionRefusedFrom = -1;  // -1: none
  bool decodeInitUnsupported = false;
  bool encodeInitUnsupported = false;
  int smallBufferAt = -1;
  int decodeLostAt = -1;
  int encodeLostAt = -1;
  int decodeNoSurfaceFrom = -1;
  int encodeNoSurfaceFrom = -1;
  int decodeHangAt = -1;
  int encodeHangAt = -1;
  int delayMs = 0;
};

Config CurrentConfig();
// Whether the one-shot fault `fault` of the configuration is due at `index` (the K-th access
// unit or picture of a component, from 0); a fault that fires is spent, so the next file of a
// batch runs clean.
bool FireOnce(int Config::*fault, int index);
// Takes one of the busy answers of that kind; false when none is left.
bool TakeBusyAnswer(bool decode);

// Live objects of one kind ("sessions", "decoders", "encoders", "surfaces", "syncpoints") and
// call counters.
void Live(const char* kind, int delta);
void Count(const char* name);
void Violation(const std::string& text);

// A surface held by a component: its Locked counter up, counted live.
void HoldSurface(mfxFrameSurface1& surface);
void LetGoOfSurface(mfxFrameSurface1& surface);
uint16_t LockedCount(mfxFrameSurface1& surface);

// One piece of work on a session's device thread; its address is the sync point.
struct Task {
  // Runs on the device thread; `lost` when the device was lost meanwhile.
  std::function<mfxStatus(bool lost)> work;
  // Runs instead when the task is dropped before it ran (its component closed).
  std::function<void()> dropped;
  int owner = 0;  // the component: kDecoder or kEncoder
  bool hangs = false;
  bool done = false;
  mfxStatus status = MFX_ERR_NONE;
};

enum Owner { kDecoder = 1, kEncoder = 2 };

class Device {
 public:
  Device();
  ~Device();
  void Submit(const std::shared_ptr<Task>& task);
  // Waits up to `waitMs` for the task: its status, or MFX_WRN_IN_EXECUTION.
  mfxStatus Wait(Task& task, uint32_t waitMs);
  // Drops every task of `owner` that has not run (a hung one too) and waits for the one that
  // runs now.
  void DropTasksOf(int owner);
  bool Done(const Task& task);
  void Lose() { lost_ = true; }
  bool lost() const { return lost_; }

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Task>> queue_;
  std::shared_ptr<Task> running_;
  bool quitting_ = false;
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

class Decoder;
class Encoder;

struct Session {
  Device device;
  std::unique_ptr<Decoder> decoder;
  std::unique_ptr<Encoder> encoder;
  // Sync points handed out and not yet synchronised to completion.
  std::mutex syncMutex;
  std::map<Task*, std::shared_ptr<Task>> syncPoints;
  // The sequence header of the last DecodeHeader, for the decoder that Init makes.
  Sps header;

  mfxSyncPoint Register(const std::shared_ptr<Task>& task);
};

// The session behind a handle, or null (and a violation) for one that is not live.
Session* Find(mfxSession handle, const char* call);

extern "C" int MfxEmuCounter(const char* name);

// Component entry points, in decoder.cpp and encoder.cpp.
void CloseDecoder(Session& session);
void CloseEncoder(Session& session);

}  // namespace mfxemu
