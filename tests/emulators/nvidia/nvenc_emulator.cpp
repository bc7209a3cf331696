// The emulated NVENC library (libnvidia-encode.so.1): sessions on live CUDA contexts, the
// capability and preset queries, NV12 input buffers (with a pitch wider than the picture),
// bitstream buffers, completion events (eventfd descriptors, signalled by writing to them), and
// the picture calls, encoding with libx264.
//
// B-frames are emulated at the API: a picture the driver would code as a B-frame is held
// (NV_ENC_ERR_NEED_MORE_INPUT) until the next reference picture comes, and then every held
// picture is coded and its bitstream buffer filled, in the order the buffers were submitted;
// libx264 codes them without reordering, so the output plays in order either way.
#include <ffnvcodec/nvEncodeAPI.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "emulator.h"

namespace {

// Implements the NVENC function table as H.264 encoding with libx264, for sessions kept in one
// registry under a single mutex. NvEncodeAPICreateInstance hands out the entry points; each one
// checks the session handle, the struct versions and which session owns a buffer, reports misuse
// through nvemu::Violation and returns the status a driver would. A session opens on a live CUDA
// context and is initialized once, which opens libx264 and starts an event thread. Input buffers
// then go through lock, unlock and EncodePicture, and bitstream buffers through EncodePicture,
// LockBitstream and UnlockBitstream, in the order they were submitted. The test settings from
// nvemu::CurrentConfig decide refusals, busy answers, device loss, late events and the bitstream
// size.
constexpr uint32_t kMaxApiMajor = NVENCAPI_MAJOR_VERSION;
// Both the largest width and the largest height; GetEncodeCaps reports this value and
// InitializeEncoder enforces it.
constexpr uint32_t kMaxSide = 4096;
// Input pitches are rounded up to a multiple of this, so a pitch is often wider than the picture.
constexpr uint32_t kInputPitchAlignment = 256;

// GUIDs are compared byte for byte, so two GUIDs match only if all their fields are equal.
bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const GUID kPresets[] = {NV_ENC_PRESET_DEFAULT_GUID,
                         NV_ENC_PRESET_HP_GUID,
                         NV_ENC_PRESET_HQ_GUID,
                         NV_ENC_PRESET_BD_GUID,
                         NV_ENC_PRESET_LOW_LATENCY_DEFAULT_GUID,
                         NV_ENC_PRESET_LOW_LATENCY_HQ_GUID,
                         NV_ENC_PRESET_LOW_LATENCY_HP_GUID,
                         NV_ENC_PRESET_P1_GUID,
                         NV_ENC_PRESET_P2_GUID,
                         NV_ENC_PRESET_P3_GUID,
                         NV_ENC_PRESET_P4_GUID,
                         NV_ENC_PRESET_P5_GUID,
                         NV_ENC_PRESET_P6_GUID,
                         NV_ENC_PRESET_P7_GUID};
#pragma GCC diagnostic pop

// Linear search over kPresets; any GUID not in that list is rejected with NV_ENC_ERR_INVALID_PARAM
// by its callers.
bool KnownPreset(const GUID& preset) {
  for (const GUID& known : kPresets)
    if (SameGuid(known, preset)) return true;
  return false;
}

struct Session;

// An NV12 input surface: a luma plane of pitch times height bytes, then an interleaved chroma
// plane of half that size.
struct InputBuffer {
  Session* session = nullptr;
  uint32_t width = 0, height = 0, pitch = 0;
  // Allocated zeroed by CreateInputBuffer, and exposed to the client as is by LockInputBuffer.
  std::vector<uint8_t> data;
  // Set between LockInputBuffer and UnlockInputBuffer; a locked buffer cannot be submitted.
  bool locked = false;
  bool busy = false;  // submitted, and its picture's output not read yet
};

// An output buffer; its data grows to fit whatever CodeHeld copies into it, up to the session's
// capacity.
struct Bitstream {
  Session* session = nullptr;
  std::vector<uint8_t> data;
  // The number of valid bytes in data; LockBitstream reports it as the bitstream size.
  size_t size = 0;
  bool submitted = false;  // with a picture whose output has not been read
  // Set by CodeHeld once the buffer's picture is coded; LockBitstream refuses the buffer until
  // then.
  bool filled = false;
  bool locked = false;
  uint64_t timestamp = 0;
  NV_ENC_PIC_TYPE type = NV_ENC_PIC_TYPE_P;
  // The eventfd to signal when the buffer is filled, or -1 in synchronous mode.
  int event = -1;
  // The input submitted with this buffer; UnlockBitstream clears its busy flag, so an input stays
  // busy until its output is read.
  InputBuffer* input = nullptr;
};

// Signals completion events, some of them late.
class EventSignaller {
 public:
  // The loop thread starts at construction and takes only mutex_, never the library mutex, so
  // Signal can be called while an API call holds the library lock.
  EventSignaller() : thread_([this] { Loop(); }) {}
  // Setting quit_ under the lock before notifying keeps the loop from missing the wakeup. Entries
  // still due are dropped unless Settle ran first.
  ~EventSignaller() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // A delay of zero or less writes at once on the caller's thread; otherwise the entry is queued
  // and the loop is woken to recompute its deadline.
  void Signal(int fd, int delayMs) {
    if (delayMs <= 0) {
      Write(fd);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // A multimap keyed by deadline, so two events due at the same moment both stay queued and
      // the earliest is always at begin().
      due_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), fd);
    }
    changed_.notify_all();
  }
  // An event the client unregisters is not signalled any more: its descriptor may be closed.
  void Forget(int fd) {
    std::lock_guard lock(mutex_);
    std::erase_if(due_, [fd](const auto& entry) { return entry.second == fd; });
  }
  // Signals what is still waiting: a session does not end with events owed.
  void Settle() {
    std::lock_guard lock(mutex_);
    for (const auto& [when, fd] : due_) Write(fd);
    due_.clear();
  }

 private:
  // An eventfd adds the written 8-byte value to its counter, so each write wakes a waiter once; a
  // short or failed write means the descriptor is not an eventfd.
  static void Write(int fd) {
    const uint64_t one = 1;
    if (::write(fd, &one, sizeof one) != sizeof one)
      nvemu::Violation("a completion event is no eventfd");
  }
  // Waits until the earliest deadline. On a timeout it writes every entry already due. A notify
  // instead just restarts the loop, so a new earlier entry or quit_ is seen at once.
  void Loop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const auto next = due_.begin()->first;
      if (changed_.wait_until(lock, next) == std::cv_status::timeout) {
        while (!due_.empty() && due_.begin()->first <= std::chrono::steady_clock::now()) {
          Write(due_.begin()->second);
          due_.erase(due_.begin());
        }
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, int> due_;
  bool quit_ = false;
  std::thread thread_;
};

// One encoder handle. It is open once a session slot is granted and initialized after
// InitializeEncoder. After the end-of-stream picture it takes no more pictures, but its buffers
// can still be read and destroyed.
struct Session {
  CUcontext context = nullptr;
  bool open = false;  // false: the handle of a session that failed to open
  bool initialized = false;
  bool ended = false;  // the end-of-stream picture came
  bool async = false;
  // A copy of the client's parameters, whose encodeConfig pointer is moved to config below, so the
  // client's structs may go away after InitializeEncoder.
  NV_ENC_INITIALIZE_PARAMS init{};
  NV_ENC_CONFIG config{};
  AVCodecContext* x264 = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // The buffers and events this session created or registered; each call checks a handle against
  // these sets before using it.
  std::set<InputBuffer*> inputs;
  std::set<Bitstream*> bitstreams;
  std::set<int> events;
  // Submitted in order: each picture with its buffers, held until it is coded.
  struct Held {
    InputBuffer* input;
    Bitstream* output;
    uint64_t timestamp;
    bool forceIdr;
  };
  // Pictures waiting to be coded, front first. A destroyed buffer leaves its entry in place with a
  // null pointer, and CodeHeld skips that entry.
  std::deque<Held> held;
  // LockBitstream accepts only the front entry and UnlockBitstream pops it, so outputs are read
  // strictly in submission order.
  std::deque<Bitstream*> unread;  // submitted and not yet locked, in submission order
  // The count of pictures submitted; each picture's position in its GOP, and so IDR or B, comes
  // from it.
  uint64_t pictures = 0;
  // Counts the EncodePicture calls that reach the device-loss check, for comparison with the
  // encodeLostAt setting.
  int encodeCalls = 0;
  // The most bytes one bitstream buffer may hold, set at initialization.
  size_t capacity = 0;
  std::unique_ptr<EventSignaller> signaller;

  // The FFmpeg free functions take pointers to the pointers and accept null ones, so this also
  // works for a session whose libx264 never opened.
  ~Session() {
    avcodec_free_context(&x264);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
};

// Every entry point that uses a session holds this for its whole call, so the session fields below
// need no locks of their own.
std::mutex mutex;  // one for the whole library: sessions are few
std::set<Session*> sessions;
// Only sessions that opened count here; sessionLimit is compared against it, and handles of
// refused sessions do not use up a slot.
int openSessions = 0;

// Turns a client handle into a session only if it is still registered, so stale or foreign
// pointers are never dereferenced; the caller must hold mutex.
Session* Live(void* encoder) {
  auto* session = static_cast<Session*>(encoder);
  return sessions.count(session) ? session : nullptr;
}

// Takes the library lock for the rest of the calling function and defines s. An unknown handle is
// a violation, while the handle of a session that failed to open just gets the error code.
#define NVEMU_SESSION(encoder)                                                  \
  std::lock_guard guard(mutex);                                                 \
  Session* s = Live(encoder);                                                   \
  if (!s) {                                                                     \
    nvemu::Violation(std::string(__func__) + " on a session that is not live"); \
    return NV_ENC_ERR_INVALID_ENCODERDEVICE;                                    \
  }                                                                             \
  if (!s->open) return NV_ENC_ERR_INVALID_ENCODERDEVICE

// Reports a wrong struct version as eight hex digits, for example 0x0000001f; the result is
// returned directly by the callers' if-initializer checks.
NVENCSTATUS Versioned(uint32_t version, uint32_t expected, const char* structure) {
  if (version == expected) return NV_ENC_SUCCESS;
  nvemu::Violation(std::string(structure) + " with version 0x" + [version] {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", version);
    return std::string(text);
  }());
  return NV_ENC_ERR_INVALID_VERSION;
}

// Opens libx264 from the stored initialization parameters and configuration; on failure the caller
// returns NV_ENC_ERR_GENERIC and the session stays uninitialized.
bool OpenX264(Session& s, std::string& why) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    why = "no libx264";
    return false;
  }
  s.x264 = avcodec_alloc_context3(codec);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.x264 || !s.frame || !s.packet) return false;
  AVCodecContext* c = s.x264;
  c->width = static_cast<int>(s.init.encodeWidth);
  c->height = static_cast<int>(s.init.encodeHeight);
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->framerate =
      AVRational{static_cast<int>(s.init.frameRateNum), static_cast<int>(s.init.frameRateDen)};
  // Timestamps are in frame units: with a rate of 30/1 the time base is 1/30, and inputTimeStamp
  // becomes pts unchanged.
  c->time_base = av_inv_q(c->framerate);
  const NV_ENC_RC_PARAMS& rc = s.config.rcParams;
  // Constant-QP ignores the bitrate, and a zero bitrate leaves the libx264 default in place.
  if (rc.rateControlMode != NV_ENC_PARAMS_RC_CONSTQP && rc.averageBitRate > 0)
    c->bit_rate = rc.averageBitRate;
  const NV_ENC_CONFIG_H264_VUI_PARAMETERS& vui =
      s.config.encodeCodecConfig.h264Config.h264VUIParameters;
  if (vui.colourDescriptionPresentFlag) {
    // The VUI codes are cast directly, since FFmpeg's colour enums use the same numbering as the
    // H.264 VUI fields.
    c->color_primaries = static_cast<AVColorPrimaries>(vui.colourPrimaries);
    c->color_trc = static_cast<AVColorTransferCharacteristic>(vui.transferCharacteristics);
    c->colorspace = static_cast<AVColorSpace>(vui.colourMatrix);
  }
  // An infinite GOP becomes a GOP of 100000 pictures for libx264; EncodePicture then puts an IDR
  // only at position 0 unless one is forced.
  c->gop_size = s.config.gopLength == NVENC_INFINITE_GOPLENGTH
                    ? 100000
                    : static_cast<int>(s.config.gopLength);
  // libx264 gets no B-frames and so codes every picture in input order; B positions are held back
  // in EncodePicture instead.
  c->max_b_frames = 0;
  // Every picture out as soon as it goes in, so the held pictures are ready when NVENC says.
  av_opt_set(c->priv_data, "preset", "superfast", 0);
  // With zerolatency, each frame sent gives its packet at once, which the receive loop in CodeHeld
  // depends on.
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  // Scene-change detection is off, so keyframes come only from the GOP length and forced intra
  // pictures.
  av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
  if (avcodec_open2(c, codec, nullptr) < 0) {
    why = "libx264 refuses the configuration";
    return false;
  }
  return true;
}

// Codes every held picture and fills its bitstream buffer.
NVENCSTATUS CodeHeld(Session& s) {
  // Stays at success unless some packet did not fit its buffer; later held pictures are still
  // coded after that.
  NVENCSTATUS status = NV_ENC_SUCCESS;
  // The settings are read once per call, so every event signalled here uses the same lateEventsMs.
  const nvemu::Config config = nvemu::CurrentConfig();
  while (!s.held.empty()) {
    const Session::Held h = s.held.front();
    s.held.pop_front();
    // Buffers destroyed while their picture was held take the picture with them.
    if (!h.input || !h.output) continue;
    // The session's single frame is reused: unref drops the previous planes, and
    // av_frame_get_buffer allocates new ones, so an earlier packet's input is never overwritten.
    AVFrame* f = s.frame;
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = static_cast<int>(s.init.encodeWidth);
    f->height = static_cast<int>(s.init.encodeHeight);
    if (av_frame_get_buffer(f, 0) < 0) return NV_ENC_ERR_OUT_OF_MEMORY;
    const InputBuffer& in = *h.input;
    // Only the encode width and height are copied, so padding in the pitch and any rows past
    // encodeHeight are ignored.
    for (int y = 0; y < f->height; ++y)
      std::memcpy(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                  in.data.data() + size_t(y) * in.pitch, static_cast<size_t>(f->width));
    // The chroma plane starts after the full buffer height, not the encode height: a buffer with
    // pitch 2048 and height 1088 has chroma at byte 2048*1088.
    const uint8_t* chroma = in.data.data() + size_t(in.pitch) * in.height;
    // NV12 chroma rows hold U and V in turns, so column x of the half-size planes takes bytes 2x
    // and 2x+1 of each row.
    for (int y = 0; y < f->height / 2; ++y) {
      const uint8_t* row = chroma + size_t(y) * in.pitch;
      for (int x = 0; x < f->width / 2; ++x) {
        f->data[1][static_cast<ptrdiff_t>(y) * f->linesize[1] + x] = row[2 * x];
        f->data[2][static_cast<ptrdiff_t>(y) * f->linesize[2] + x] = row[2 * x + 1];
      }
    }
    f->pts = static_cast<int64_t>(h.timestamp);
    // A forced or GOP-start IDR asks libx264 for an intra picture; NONE leaves the choice to
    // libx264.
    f->pict_type = h.forceIdr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(s.x264, f) < 0) return NV_ENC_ERR_GENERIC;
    Bitstream& b = *h.output;
    b.size = 0;
    while (avcodec_receive_packet(s.x264, s.packet) == 0) {
      // A packet that would overflow the capacity is dropped and the buffer keeps what came
      // before; with capacity 4,147,200, a 5 MB packet leaves size 0.
      if (b.size + static_cast<size_t>(s.packet->size) > s.capacity) {
        status = NV_ENC_ERR_NOT_ENOUGH_BUFFER;
      } else {
        b.data.resize(b.size + static_cast<size_t>(s.packet->size));
        std::memcpy(b.data.data() + b.size, s.packet->data, static_cast<size_t>(s.packet->size));
        b.size += static_cast<size_t>(s.packet->size);
      }
      // The type follows the last packet's key flag, so output pictures are only IDR or P, never
      // B.
      b.type = (s.packet->flags & AV_PKT_FLAG_KEY) ? NV_ENC_PIC_TYPE_IDR : NV_ENC_PIC_TYPE_P;
      av_packet_unref(s.packet);
    }
    // The buffer counts as filled even when a packet was dropped, so the client can still lock it
    // and go on in order.
    b.filled = true;
    b.timestamp = h.timestamp;
    // In async mode the buffer's event is signalled now, or lateEventsMs later through the
    // signaller thread.
    if (b.event >= 0) s.signaller->Signal(b.event, config.lateEventsMs);
  }
  return status;
}

// Frees buffers the client left behind and lowers the live counters by as much; the events are
// only counted, since their descriptors belong to the client.
void FreeSession(Session* s) {
  for (InputBuffer* b : s->inputs) {
    delete b;
    nvemu::Live("inputBuffers", -1);
  }
  for (Bitstream* b : s->bitstreams) {
    delete b;
    nvemu::Live("bitstreamBuffers", -1);
  }
  nvemu::Live("events", -static_cast<int>(s->events.size()));
  delete s;
}

// Version, device type and context are checked before any session exists, so those failures give
// the client no handle.
NVENCSTATUS NVENCAPI OpenEncodeSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params,
                                         void** encoder) {
  if (!params || !encoder) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(params->version, NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER,
                                "NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS");
      v != NV_ENC_SUCCESS)
    return v;
  // Drivers take the API versions up to their own.
  if ((params->apiVersion & 0xFFFFFF) > kMaxApiMajor) return NV_ENC_ERR_INVALID_VERSION;
  // Only CUDA devices are accepted; the device pointer is read as a CUcontext and must be one the
  // CUDA emulator reports as live.
  if (params->deviceType != NV_ENC_DEVICE_TYPE_CUDA) return NV_ENC_ERR_UNSUPPORTED_DEVICE;
  if (!nvemu::IsLiveContext(static_cast<CUcontext>(params->device))) {
    nvemu::Violation("nvEncOpenEncodeSessionEx on a CUDA context that is not live");
    return NV_ENC_ERR_INVALID_DEVICE;
  }
  // The session is registered before the device-loss and limit checks, so a refused open still
  // leaves a live handle that only DestroyEncoder removes.
  std::lock_guard guard(mutex);
  auto* s = new Session;
  s->context = static_cast<CUcontext>(params->device);
  sessions.insert(s);
  nvemu::Live("sessions", 1);
  // Even a session that fails to open gives a handle the client must destroy.
  *encoder = s;
  const nvemu::Config config = nvemu::CurrentConfig();
  if (nvemu::DeviceLost()) return NV_ENC_ERR_DEVICE_NOT_EXIST;
  // For example, with sessionLimit 2 and two sessions open, a third open returns
  // NV_ENC_ERR_OUT_OF_MEMORY, but its handle is still valid.
  if (config.sessionRefused || (config.sessionLimit > 0 && openSessions >= config.sessionLimit))
    return NV_ENC_ERR_OUT_OF_MEMORY;
  s->open = true;
  ++openSessions;
  return NV_ENC_SUCCESS;
}

// This call does not use NVEMU_SESSION, because the handle of a session that failed to open must
// still be destroyable.
NVENCSTATUS NVENCAPI DestroyEncoder(void* encoder) {
  std::lock_guard guard(mutex);
  Session* s = Live(encoder);
  if (!s) {
    nvemu::Violation("nvEncDestroyEncoder of a session that is not live");
    return NV_ENC_ERR_INVALID_ENCODERDEVICE;
  }
  if (!s->inputs.empty() || !s->bitstreams.empty())
    nvemu::Violation("nvEncDestroyEncoder with buffers not destroyed");
  if (!s->events.empty()) nvemu::Violation("nvEncDestroyEncoder with events still registered");
  // Events still pending are written before the thread is joined, so a client waiting on them is
  // not left blocked.
  if (s->signaller) s->signaller->Settle();
  s->signaller.reset();
  sessions.erase(s);
  // Only open sessions gave up a slot, so only they give one back.
  if (s->open) --openSessions;
  nvemu::Live("sessions", -1);
  FreeSession(s);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeGUIDCount(void* encoder, uint32_t* count) {
  NVEMU_SESSION(encoder);
  if (!count) return NV_ENC_ERR_INVALID_PTR;
  *count = 2;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeGUIDs(void* encoder, GUID* guids, uint32_t size, uint32_t* count) {
  NVEMU_SESSION(encoder);
  if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
  const GUID codecs[] = {NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID};
  *count = 0;
  // At most size GUIDs are written: with size 1 the result is just H.264 and a count of 1.
  for (const GUID& g : codecs) {
    if (*count >= size) break;
    guids[(*count)++] = g;
  }
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeCaps(void* encoder, GUID codec, NV_ENC_CAPS_PARAM* caps, int* value) {
  NVEMU_SESSION(encoder);
  if (!caps || !value) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(caps->version, NV_ENC_CAPS_PARAM_VER, "NV_ENC_CAPS_PARAM");
      v != NV_ENC_SUCCESS)
    return v;
  if (!SameGuid(codec, NV_ENC_CODEC_H264_GUID) && !SameGuid(codec, NV_ENC_CODEC_HEVC_GUID))
    return NV_ENC_ERR_INVALID_PARAM;
  const nvemu::Config config = nvemu::CurrentConfig();
  // Any capability not listed here reads as 0, meaning unsupported.
  switch (caps->capsToQuery) {
    case NV_ENC_CAPS_NUM_MAX_BFRAMES:
      *value = config.noBFrames ? 0 : 4;
      break;
    case NV_ENC_CAPS_WIDTH_MAX:
    case NV_ENC_CAPS_HEIGHT_MAX:
      *value = static_cast<int>(kMaxSide);
      break;
    case NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT:
      *value = config.async ? 1 : 0;
      break;
    case NV_ENC_CAPS_SUPPORTED_RATECONTROL_MODES:
      *value = NV_ENC_PARAMS_RC_CONSTQP | NV_ENC_PARAMS_RC_VBR | NV_ENC_PARAMS_RC_CBR;
      break;
    case NV_ENC_CAPS_SUPPORT_QPELMV:
    case NV_ENC_CAPS_SUPPORT_CABAC:
      *value = 1;
      break;
    default:
      *value = 0;
  }
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodePresetConfig(void* encoder, GUID codec, GUID preset,
                                           NV_ENC_PRESET_CONFIG* config) {
  NVEMU_SESSION(encoder);
  if (!config) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(config->version, NV_ENC_PRESET_CONFIG_VER, "NV_ENC_PRESET_CONFIG");
      v != NV_ENC_SUCCESS)
    return v;
  if (NVENCSTATUS v = Versioned(config->presetCfg.version, NV_ENC_CONFIG_VER, "NV_ENC_CONFIG");
      v != NV_ENC_SUCCESS)
    return v;
  if (!SameGuid(codec, NV_ENC_CODEC_H264_GUID) || !KnownPreset(preset))
    return NV_ENC_ERR_INVALID_PARAM;
  // Every known preset gives the same configuration; the struct is cleared but keeps the client's
  // version, so the later version checks still pass.
  NV_ENC_CONFIG& c = config->presetCfg;
  const uint32_t version = c.version;
  c = {};
  c.version = version;
  c.profileGUID = NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID;
  // The GOP length and IDR period of 30 with frameIntervalP 1 give one IDR and 29 P pictures per
  // GOP, with no B-frames.
  c.gopLength = 30;
  c.frameIntervalP = 1;
  c.frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
  c.mvPrecision = NV_ENC_MV_PRECISION_QUARTER_PEL;
  c.rcParams.version = NV_ENC_RC_PARAMS_VER;
  c.rcParams.rateControlMode = NV_ENC_PARAMS_RC_VBR;
  c.rcParams.averageBitRate = 5000000;
  c.encodeCodecConfig.h264Config.idrPeriod = 30;
  c.encodeCodecConfig.h264Config.chromaFormatIDC = 1;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI InitializeEncoder(void* encoder, NV_ENC_INITIALIZE_PARAMS* params) {
  NVEMU_SESSION(encoder);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v =
          Versioned(params->version, NV_ENC_INITIALIZE_PARAMS_VER, "NV_ENC_INITIALIZE_PARAMS");
      v != NV_ENC_SUCCESS)
    return v;
  // A second initialization is refused, because the libx264 context and event thread would be
  // created again.
  if (s->initialized) {
    nvemu::Violation("nvEncInitializeEncoder twice");
    return NV_ENC_ERR_INVALID_CALL;
  }
  if (nvemu::DeviceLost()) return NV_ENC_ERR_DEVICE_NOT_EXIST;
  const nvemu::Config config = nvemu::CurrentConfig();
  if (!SameGuid(params->encodeGUID, NV_ENC_CODEC_H264_GUID)) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  if (!KnownPreset(params->presetGUID)) return NV_ENC_ERR_INVALID_PARAM;
  // Odd sizes are refused because the 4:2:0 chroma conversion in CodeHeld halves width and height.
  if (params->encodeWidth == 0 || params->encodeHeight == 0 || params->encodeWidth > kMaxSide ||
      params->encodeHeight > kMaxSide || params->encodeWidth % 2 || params->encodeHeight % 2)
    return NV_ENC_ERR_INVALID_PARAM;
  if ((params->maxEncodeWidth && params->maxEncodeWidth < params->encodeWidth) ||
      (params->maxEncodeHeight && params->maxEncodeHeight < params->encodeHeight))
    return NV_ENC_ERR_INVALID_PARAM;
  if (params->frameRateNum == 0 || params->frameRateDen == 0) return NV_ENC_ERR_INVALID_PARAM;
  if (params->enableEncodeAsync && !config.async) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  // Only picture-type decision by the encoder is emulated; a client that picks picture types
  // itself gets NV_ENC_ERR_UNIMPLEMENTED.
  if (!params->enablePTD) return NV_ENC_ERR_UNIMPLEMENTED;
  if (!params->encodeConfig) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(params->encodeConfig->version, NV_ENC_CONFIG_VER, "NV_ENC_CONFIG");
      v != NV_ENC_SUCCESS)
    return v;
  const NV_ENC_CONFIG& c = *params->encodeConfig;
  // frameIntervalP 3 means two B pictures between references, so bFrames is 2; values below 1 are
  // refused.
  const int bFrames = c.frameIntervalP - 1;
  if (c.frameIntervalP < 1 || bFrames > (config.noBFrames ? 0 : 4)) return NV_ENC_ERR_INVALID_PARAM;
  // The GOP must hold at least one reference interval: gopLength 2 with frameIntervalP 3 is
  // refused.
  if (c.gopLength != NVENC_INFINITE_GOPLENGTH &&
      c.gopLength < static_cast<uint32_t>(c.frameIntervalP))
    return NV_ENC_ERR_INVALID_PARAM;
  if (c.frameFieldMode != NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  const NV_ENC_PARAMS_RC_MODE mode = c.rcParams.rateControlMode;
  if (mode != NV_ENC_PARAMS_RC_CONSTQP && mode != NV_ENC_PARAMS_RC_VBR &&
      mode != NV_ENC_PARAMS_RC_CBR)
    return NV_ENC_ERR_UNSUPPORTED_PARAM;
  if (c.encodeCodecConfig.h264Config.chromaFormatIDC != 1) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  s->init = *params;
  s->config = c;
  s->init.encodeConfig = &s->config;
  s->async = params->enableEncodeAsync != 0;
  std::string why;
  if (!OpenX264(*s, why)) return NV_ENC_ERR_GENERIC;
  // By default a buffer can take two bytes per pixel: 1920x1080 gives 4,147,200 bytes.
  s->capacity = config.bitstreamBytes ? config.bitstreamBytes
                                      : size_t{params->encodeWidth} * params->encodeHeight * 2;
  s->signaller = std::make_unique<EventSignaller>();
  s->initialized = true;
  return NV_ENC_SUCCESS;
}

// Buffer creation and encoding need an initialized session; lock, unlock and destroy do not.
#define NVEMU_INITIALIZED(s) \
  if (!(s)->initialized) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED

NVENCSTATUS NVENCAPI CreateInputBuffer(void* encoder, NV_ENC_CREATE_INPUT_BUFFER* params) {
  NVEMU_SESSION(encoder);
  NVEMU_INITIALIZED(s);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v =
          Versioned(params->version, NV_ENC_CREATE_INPUT_BUFFER_VER, "NV_ENC_CREATE_INPUT_BUFFER");
      v != NV_ENC_SUCCESS)
    return v;
  if (params->bufferFmt != NV_ENC_BUFFER_FORMAT_NV12) return NV_ENC_ERR_UNIMPLEMENTED;
  // A buffer may be larger than the encoded picture but not smaller, and its sides must be even
  // for NV12.
  if (params->width < s->init.encodeWidth || params->height < s->init.encodeHeight ||
      params->width % 2 || params->height % 2)
    return NV_ENC_ERR_INVALID_PARAM;
  auto* b = new InputBuffer;
  b->session = s;
  b->width = params->width;
  b->height = params->height;
  // Rounds the width up to the alignment: width 1920 gives pitch 2048, and width 1280 stays 1280.
  b->pitch =
      (params->width + kInputPitchAlignment - 1) / kInputPitchAlignment * kInputPitchAlignment;
  // Luma plus half-height chroma: pitch 2048 and height 1080 give 3,317,760 bytes.
  b->data.assign(size_t{b->pitch} * b->height * 3 / 2, 0);
  s->inputs.insert(b);
  nvemu::Live("inputBuffers", 1);
  params->inputBuffer = b;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI DestroyInputBuffer(void* encoder, NV_ENC_INPUT_PTR buffer) {
  NVEMU_SESSION(encoder);
  auto* b = static_cast<InputBuffer*>(buffer);
  if (!s->inputs.erase(b)) {
    nvemu::Violation("nvEncDestroyInputBuffer of a buffer this session did not create");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  // Freeing a busy buffer is allowed once the end-of-stream picture came or the device is lost,
  // because the held pictures are then coded or lost anyway.
  if (b->busy && !s->ended && !nvemu::DeviceLost())
    nvemu::Violation("nvEncDestroyInputBuffer while NVENC still works on it, without a flush");
  // Held entries lose their input so CodeHeld skips that picture instead of reading freed memory.
  for (Session::Held& h : s->held)
    if (h.input == b) h.input = nullptr;
  delete b;
  nvemu::Live("inputBuffers", -1);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI CreateBitstreamBuffer(void* encoder, NV_ENC_CREATE_BITSTREAM_BUFFER* params) {
  NVEMU_SESSION(encoder);
  NVEMU_INITIALIZED(s);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(params->version, NV_ENC_CREATE_BITSTREAM_BUFFER_VER,
                                "NV_ENC_CREATE_BITSTREAM_BUFFER");
      v != NV_ENC_SUCCESS)
    return v;
  auto* b = new Bitstream;
  b->session = s;
  s->bitstreams.insert(b);
  nvemu::Live("bitstreamBuffers", 1);
  params->bitstreamBuffer = b;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI DestroyBitstreamBuffer(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
  NVEMU_SESSION(encoder);
  auto* b = static_cast<Bitstream*>(buffer);
  if (!s->bitstreams.erase(b)) {
    nvemu::Violation("nvEncDestroyBitstreamBuffer of a buffer this session did not create");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (b->locked) nvemu::Violation("nvEncDestroyBitstreamBuffer of a locked buffer");
  // A buffer still waiting in held may be freed only after the end of the stream or a device loss.
  if (b->submitted && !b->filled && !s->ended && !nvemu::DeviceLost())
    nvemu::Violation("nvEncDestroyBitstreamBuffer while NVENC still works on it, without a flush");
  for (Session::Held& h : s->held)
    if (h.output == b) h.output = nullptr;
  // Removing it from unread lets the next submitted buffer become the one LockBitstream expects.
  std::erase(s->unread, b);
  delete b;
  nvemu::Live("bitstreamBuffers", -1);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI RegisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* params) {
  NVEMU_SESSION(encoder);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(params->version, NV_ENC_EVENT_PARAMS_VER, "NV_ENC_EVENT_PARAMS");
      v != NV_ENC_SUCCESS)
    return v;
  // Events are accepted only when the settings enable async mode, matching what GetEncodeCaps
  // reports.
  if (!nvemu::CurrentConfig().async) return NV_ENC_ERR_UNIMPLEMENTED;
  // The completion event handle carries the eventfd number itself; 0 or a negative number, or one
  // already registered, is refused.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(params->completionEvent));
  if (fd <= 0 || !s->events.insert(fd).second) return NV_ENC_ERR_INVALID_EVENT;
  nvemu::Live("events", 1);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI UnregisterAsyncEvent(void* encoder, NV_ENC_EVENT_PARAMS* params) {
  NVEMU_SESSION(encoder);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(params->version, NV_ENC_EVENT_PARAMS_VER, "NV_ENC_EVENT_PARAMS");
      v != NV_ENC_SUCCESS)
    return v;
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(params->completionEvent));
  if (!s->events.erase(fd)) {
    nvemu::Violation("nvEncUnregisterAsyncEvent of an event that is not registered");
    return NV_ENC_ERR_INVALID_EVENT;
  }
  // Pending late signals for this descriptor are dropped, so they cannot reach a closed or reused
  // descriptor.
  if (s->signaller) s->signaller->Forget(fd);
  nvemu::Live("events", -1);
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI LockInputBuffer(void* encoder, NV_ENC_LOCK_INPUT_BUFFER* params) {
  NVEMU_SESSION(encoder);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v =
          Versioned(params->version, NV_ENC_LOCK_INPUT_BUFFER_VER, "NV_ENC_LOCK_INPUT_BUFFER");
      v != NV_ENC_SUCCESS)
    return v;
  auto* b = static_cast<InputBuffer*>(params->inputBuffer);
  if (!s->inputs.count(b)) {
    nvemu::Violation("nvEncLockInputBuffer of a buffer this session did not create");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (nvemu::DeviceLost()) return NV_ENC_ERR_DEVICE_NOT_EXIST;
  if (b->locked) {
    nvemu::Violation("nvEncLockInputBuffer of a locked buffer");
    return NV_ENC_ERR_INVALID_CALL;
  }
  // An input stays busy from submission until its bitstream is unlocked, so it cannot be rewritten
  // while its picture may still be held.
  if (b->busy) {
    nvemu::Violation("nvEncLockInputBuffer while its picture's output has not been read");
    return NV_ENC_ERR_ENCODER_BUSY;
  }
  b->locked = true;
  // The client writes directly into the buffer's storage, using the returned pitch between rows.
  params->bufferDataPtr = b->data.data();
  params->pitch = b->pitch;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI UnlockInputBuffer(void* encoder, NV_ENC_INPUT_PTR buffer) {
  NVEMU_SESSION(encoder);
  auto* b = static_cast<InputBuffer*>(buffer);
  if (!s->inputs.count(b) || !b->locked) {
    nvemu::Violation("nvEncUnlockInputBuffer of a buffer that is not locked");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  b->locked = false;
  return NV_ENC_SUCCESS;
}

// Checks the picture, queues it in held and unread, and codes the queue unless the picture falls
// on a B position, in which case it returns NV_ENC_ERR_NEED_MORE_INPUT.
NVENCSTATUS NVENCAPI EncodePicture(void* encoder, NV_ENC_PIC_PARAMS* params) {
  NVEMU_SESSION(encoder);
  NVEMU_INITIALIZED(s);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v = Versioned(params->version, NV_ENC_PIC_PARAMS_VER, "NV_ENC_PIC_PARAMS");
      v != NV_ENC_SUCCESS)
    return v;
  if (nvemu::DeviceLost()) return NV_ENC_ERR_DEVICE_NOT_EXIST;
  if (s->ended) {
    nvemu::Violation("nvEncEncodePicture after the end of the stream");
    return NV_ENC_ERR_INVALID_CALL;
  }
  // The end-of-stream picture codes everything still held, so the client can then read every
  // buffer; its event is signalled after those of the pictures.
  if (params->encodePicFlags & NV_ENC_PIC_FLAG_EOS) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(params->completionEvent));
    if (s->async && !s->events.count(fd)) return NV_ENC_ERR_EVENT_NOT_REGISTERD;
    // In synchronous mode the completion event must be null.
    if (!s->async && params->completionEvent) return NV_ENC_ERR_INVALID_EVENT;
    const NVENCSTATUS status = CodeHeld(*s);
    s->ended = true;
    if (s->async) s->signaller->Signal(fd, nvemu::CurrentConfig().lateEventsMs);
    return status;
  }
  auto* in = static_cast<InputBuffer*>(params->inputBuffer);
  auto* out = static_cast<Bitstream*>(params->outputBitstream);
  if (!s->inputs.count(in) || !s->bitstreams.count(out)) {
    nvemu::Violation("nvEncEncodePicture with buffers this session did not create");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (in->locked || in->busy) {
    nvemu::Violation("nvEncEncodePicture with an input buffer that is locked or in use");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (out->locked || out->submitted) {
    nvemu::Violation("nvEncEncodePicture with a bitstream buffer that is locked or not read");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (params->inputWidth != s->init.encodeWidth || params->inputHeight != s->init.encodeHeight ||
      params->bufferFmt != NV_ENC_BUFFER_FORMAT_NV12 ||
      params->pictureStruct != NV_ENC_PIC_STRUCT_FRAME || params->inputPitch != in->pitch)
    return NV_ENC_ERR_INVALID_PARAM;
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(params->completionEvent));
  if (s->async && !s->events.count(fd)) return NV_ENC_ERR_EVENT_NOT_REGISTERD;
  if (!s->async && params->completionEvent) return NV_ENC_ERR_INVALID_EVENT;
  // A busy answer is returned before any state changes, so the client can simply resubmit the same
  // picture.
  if (nvemu::TakeBusyAnswer()) return NV_ENC_ERR_ENCODER_BUSY;
  const nvemu::Config config = nvemu::CurrentConfig();
  // The counter is compared before it grows, so encodeLostAt 0 loses the device on the first call
  // that gets here; FireOnce stops it from firing again.
  if (s->encodeCalls++ == config.encodeLostAt && nvemu::FireOnce("encode-lost")) {
    nvemu::LoseDevice();
    return NV_ENC_ERR_DEVICE_NOT_EXIST;
  }
  nvemu::Count("nvEncEncodePicture");
  in->busy = true;
  out->submitted = true;
  out->filled = false;
  // Stored per buffer, so a held picture is signalled on its own event when it is finally coded.
  out->event = s->async ? fd : -1;
  out->input = in;
  const uint64_t position = s->pictures++;
  const uint32_t gop = s->config.gopLength;
  // With gop 30, picture 30 has inGop 0 and becomes an IDR; an infinite or zero GOP uses the
  // absolute position.
  const uint64_t inGop = gop == NVENC_INFINITE_GOPLENGTH || gop == 0 ? position : position % gop;
  const bool idr = inGop == 0 || (params->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR);
  s->held.push_back(Session::Held{in, out, params->inputTimeStamp, idr});
  s->unread.push_back(out);
  // B positions wait for the next reference picture.
  const uint64_t interval = static_cast<uint64_t>(s->config.frameIntervalP);
  // With frameIntervalP 3, pictures 1 and 2 are held, and picture 3 codes 1, 2 and 3 together; an
  // IDR always codes what was held before it.
  if (!idr && inGop % interval != 0) return NV_ENC_ERR_NEED_MORE_INPUT;
  return CodeHeld(*s);
}

NVENCSTATUS NVENCAPI LockBitstream(void* encoder, NV_ENC_LOCK_BITSTREAM* params) {
  NVEMU_SESSION(encoder);
  if (!params) return NV_ENC_ERR_INVALID_PTR;
  if (NVENCSTATUS v =
          Versioned(params->version, NV_ENC_LOCK_BITSTREAM_VER, "NV_ENC_LOCK_BITSTREAM");
      v != NV_ENC_SUCCESS)
    return v;
  auto* b = static_cast<Bitstream*>(params->outputBitstream);
  if (!s->bitstreams.count(b)) {
    nvemu::Violation("nvEncLockBitstream of a buffer this session did not create");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  if (nvemu::DeviceLost()) return NV_ENC_ERR_DEVICE_NOT_EXIST;
  if (b->locked) {
    nvemu::Violation("nvEncLockBitstream of a locked buffer");
    return NV_ENC_ERR_INVALID_CALL;
  }
  // A B picture is submitted but not yet filled until its reference picture comes, so locking it
  // early is a violation.
  if (!b->submitted || !b->filled) {
    nvemu::Violation("nvEncLockBitstream before NVENC finished the buffer's picture");
    return NV_ENC_ERR_INVALID_CALL;
  }
  // Only the oldest unread buffer may be locked, as on a real driver.
  if (s->unread.empty() || s->unread.front() != b) {
    nvemu::Violation("nvEncLockBitstream out of the order the buffers were submitted in");
    return NV_ENC_ERR_INVALID_CALL;
  }
  b->locked = true;
  // The pointer is valid until UnlockBitstream, and the data is not touched again until the buffer
  // is submitted anew.
  params->bitstreamBufferPtr = b->data.data();
  params->bitstreamSizeInBytes = static_cast<uint32_t>(b->size);
  params->outputTimeStamp = b->timestamp;
  params->pictureType = b->type;
  params->pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI UnlockBitstream(void* encoder, NV_ENC_OUTPUT_PTR buffer) {
  NVEMU_SESSION(encoder);
  auto* b = static_cast<Bitstream*>(buffer);
  if (!s->bitstreams.count(b) || !b->locked) {
    nvemu::Violation("nvEncUnlockBitstream of a buffer that is not locked");
    return NV_ENC_ERR_INVALID_PARAM;
  }
  b->locked = false;
  // Clearing submitted and the input's busy flag lets both buffers be used again.
  b->submitted = false;
  if (b->input) b->input->busy = false;
  b->input = nullptr;
  // LockBitstream let only the front of unread be locked, and locked buffers cannot be destroyed,
  // so the popped entry is this buffer.
  s->unread.pop_front();
  return NV_ENC_SUCCESS;
}

// A variadic template that converts to any function-pointer type in the list, so every entry point
// not emulated returns NV_ENC_ERR_UNIMPLEMENTED whatever its signature.
template <class... Args>
NVENCSTATUS NVENCAPI Unimplemented(Args...) {
  return NV_ENC_ERR_UNIMPLEMENTED;
}

}  // namespace

// The only exported symbol; the other entry points are reachable only through the table it fills.
extern "C" NVENCSTATUS NVENCAPI NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  if (!list) return NV_ENC_ERR_INVALID_PTR;
  if (list->version != NV_ENCODE_API_FUNCTION_LIST_VER) return NV_ENC_ERR_INVALID_VERSION;
  // The table is cleared while its version is kept, so any member not set below stays null.
  const uint32_t version = list->version;
  *list = {};
  list->version = version;
  list->nvEncOpenEncodeSessionEx = OpenEncodeSessionEx;
  list->nvEncDestroyEncoder = DestroyEncoder;
  list->nvEncGetEncodeGUIDCount = GetEncodeGUIDCount;
  list->nvEncGetEncodeGUIDs = GetEncodeGUIDs;
  list->nvEncGetEncodeCaps = GetEncodeCaps;
  list->nvEncGetEncodePresetConfig = GetEncodePresetConfig;
  list->nvEncInitializeEncoder = InitializeEncoder;
  list->nvEncCreateInputBuffer = CreateInputBuffer;
  list->nvEncDestroyInputBuffer = DestroyInputBuffer;
  list->nvEncCreateBitstreamBuffer = CreateBitstreamBuffer;
  list->nvEncDestroyBitstreamBuffer = DestroyBitstreamBuffer;
  list->nvEncRegisterAsyncEvent = RegisterAsyncEvent;
  list->nvEncUnregisterAsyncEvent = UnregisterAsyncEvent;
  list->nvEncLockInputBuffer = LockInputBuffer;
  list->nvEncUnlockInputBuffer = UnlockInputBuffer;
  list->nvEncEncodePicture = EncodePicture;
  list->nvEncLockBitstream = LockBitstream;
  list->nvEncUnlockBitstream = UnlockBitstream;
  list->nvEncGetEncodeProfileGUIDCount = Unimplemented;
  list->nvEncGetEncodeProfileGUIDs = Unimplemented;
  list->nvEncGetInputFormatCount = Unimplemented;
  list->nvEncGetInputFormats = Unimplemented;
  list->nvEncGetEncodePresetCount = Unimplemented;
  list->nvEncGetEncodePresetGUIDs = Unimplemented;
  list->nvEncGetEncodeStats = Unimplemented;
  list->nvEncGetSequenceParams = Unimplemented;
  list->nvEncReconfigureEncoder = Unimplemented;
  list->nvEncInvalidateRefFrames = Unimplemented;
  return NV_ENC_SUCCESS;
}
