// The NVIDIA driver emulator's shared state. The emulated libcuda.so.1 holds it; the emulated
// libnvcuvid.so.1 and libnvidia-encode.so.1 link against libcuda.so.1, as the real ones do, and
// reach it through these functions.
//
// The emulator keeps "device memory" in host memory, demultiplexes with libavformat, decodes
// with libavcodec and encodes with libx264, and is strict where the driver API documents a
// contract: wrong structure versions, handles that are not live, calls without a current
// context, copies outside a mapped frame, surfaces reused before they were read, buffers locked
// out of order or destroyed while NVENC works on them. Each breach is recorded as a violation
// (and the call fails), so tests can assert there were none.
//
// Control: the environment variable QUARVIX_NV_EMULATOR, or NvEmuConfigure() with the same
// text: comma-separated items, each `name` or `name:value`:
//   devices:7.5+6.1    the GPUs' compute capabilities ("devices:" for none; default 7.5)
//   cuinit-fails       cuInit fails (CUDA_ERROR_SYSTEM_DRIVER_MISMATCH)
//   session-refused    every NVENC session is refused (NV_ENC_ERR_OUT_OF_MEMORY, as drivers
//                      answer when the GPU runs as many sessions as it allows)
//   sessions:N         at most N NVENC sessions at once
//   decoder-refused    cuvidCreateDecoder fails (CUDA_ERROR_NOT_SUPPORTED)
//   busy:N             the next N nvEncEncodePicture calls answer NV_ENC_ERR_ENCODER_BUSY
//   bitstream:BYTES    bitstream buffers hold BYTES (a picture that does not fit fails the
//                      encode with NV_ENC_ERR_NOT_ENOUGH_BUFFER)
//   decode-lost:K      the device is lost at the K-th cuvidDecodePicture (from 0), once
//   encode-lost:K      the device is lost at the K-th nvEncEncodePicture (from 0), once
//   map-fails:K        the K-th cuvidMapVideoFrame64 of a decoder fails (CUDA_ERROR_MAP_FAILED),
//                      once
//   async              NVENC offers the asynchronous mode (events are eventfd descriptors)
//   late-events:MS     completion events are signalled MS milliseconds after the picture is done
//   no-bframes         NVENC offers no B-frames
// A lost device fails every call but the destroying ones until its last context is destroyed.
//
// Counters (StandInCounter): "cuInit"; "cuvidDecodePicture" and "nvEncEncodePicture", the
// pictures the device took to decode or encode (an end-of-stream call, a busy answer or a call
// refused is none); "busyAnswers"; "devicesLost". A test that runs the code under test in a child
// process names a file in QUARVIX_NV_EMULATOR_COUNTS, where the child's emulator keeps them.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace nvemu {

struct Config {
  std::vector<std::pair<int, int>> devices{{7, 5}};
  bool cuInitFails = false;
  bool sessionRefused = false;
  int sessionLimit = 0;  // 0: none
  bool decoderRefused = false;
  int busyCalls = 0;
  size_t bitstreamBytes = 0;  // 0: room for any picture
  int decodeLostAt = -1;
  int encodeLostAt = -1;
  int mapFailsAt = -1;
  bool async = false;
  int lateEventsMs = 0;
  bool noBFrames = false;
};

// The configuration in force (a copy).
Config CurrentConfig();
// Takes one of the N busy answers; false when none is left.
bool TakeBusyAnswer();
// Whether a one-shot fault has fired, and marks it fired. `which` names it ("map-fails", ...).
bool FireOnce(const char* which);

// Live driver objects of one kind ("contexts", "decoders", ...), and call counters.
void Live(const char* kind, int delta);
void Count(const char* name);
// A breach of the driver API's contract by the caller.
void Violation(const std::string& text);

bool DeviceLost();
void LoseDevice();

bool IsLiveContext(CUcontext context);
// The context current on the calling thread, or null.
CUcontext CurrentContext();

// Memory that cuMemcpyDtoH may read: the frames NVDEC has mapped.
void AddDeviceMemory(const void* base, size_t bytes);
void RemoveDeviceMemory(const void* base);

}  // namespace nvemu
