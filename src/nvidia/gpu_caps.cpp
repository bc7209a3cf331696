#include "nvidia/gpu_caps.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nvidia/cuda_driver.h"
#include "nvidia/nvenc_driver.h"
#include "platform/shared_library.h"

namespace quarvix {
namespace {

constexpr int kEmulationDevice = 9999;
// Compute capability 3.0, as major x 16 + minor: the oldest GPU with NVDEC for H.264.
constexpr int kOldestDecoder = 0x30;

// True for a failed call, which is reported with where it happened.
bool CudaFailed(CUresult result, const Log& log, const char* file = __builtin_FILE(),
                unsigned line = __builtin_LINE()) {
  if (result == CUDA_SUCCESS) return false;
  if (log) {
    char text[160];
    std::snprintf(text, sizeof text, "Cuda driver error %x in file '%s' in line %u.\n",
                  static_cast<unsigned>(result), std::filesystem::path(file).filename().c_str(),
                  line);
    log.Debug("nvidia", text);
  }
  return true;
}

// CUDA cores per multiprocessor; -1 for a capability the table does not know.
int CoresPerMultiprocessor(int major, int minor, const Log& log) {
  if (major == kEmulationDevice && minor == kEmulationDevice) return 1;
  struct Entry {
    int major, minor, cores;
  };
  static constexpr Entry kTable[] = {{1, 0, 8}, {1, 1, 8},  {1, 2, 8},
                                     {1, 3, 8}, {2, 0, 32}, {2, 1, 48}};
  for (const Entry& e : kTable) {
    if (e.major == major && e.minor == minor) return e.cores;
  }
  log.Debug("nvidia", "MapSMtoCores undefined SMversion " + std::to_string(major) + "." +
                          std::to_string(minor) + "!\n");
  return -1;
}

// Whether the NVENC library opens a session on `device`, and the largest picture it then says
// it encodes (0 x 0 where it does not say). The context and the session are gone again before
// it returns.
bool CanOpenEncodeSession(const CudaFunctions& cuda, CUdevice device, const std::string& nvenc,
                          PictureLimit& largest) {
  NvencDriver encoder;
  if (encoder.Load(nvenc) != 0 || !cuda.cuCtxCreate || !cuda.cuCtxDestroy) return false;
  CUcontext context = nullptr;
  if (cuda.cuCtxCreate(&context, 0, device) != CUDA_SUCCESS) return false;
  void* session = nullptr;
  const bool opened = encoder.OpenCudaSession(context, &session) == NV_ENC_SUCCESS;
  if (opened && encoder.functions().nvEncGetEncodeCaps) {
    const auto caps = [&](NV_ENC_CAPS which) {
      NV_ENC_CAPS_PARAM param{};
      param.version = NV_ENC_CAPS_PARAM_VER;
      param.capsToQuery = which;
      int value = 0;
      return encoder.functions().nvEncGetEncodeCaps(session, NV_ENC_CODEC_H264_GUID, &param,
                                                    &value) == NV_ENC_SUCCESS &&
                     value > 0
                 ? static_cast<uint32_t>(value)
                 : 0u;
    };
    largest = {caps(NV_ENC_CAPS_WIDTH_MAX), caps(NV_ENC_CAPS_HEIGHT_MAX)};
    if (!largest.Known()) largest = {};
  }
  // A session that failed to open may still have to be destroyed.
  if (session) encoder.functions().nvEncDestroyEncoder(session);
  cuda.cuCtxDestroy(context);
  return opened;
}

// Where the dynamic loader finds `file` ("libcuda.so.1"), for the user; the name itself where it
// cannot tell.
std::string WhereLoaded(const std::string& file) {
  SharedLibrary library;
  const std::string path = library.Open(file) ? library.Path() : std::string();
  return path.empty() ? file : path;
}

// "12.2" from 12020.
std::string CudaVersionText(int version) {
  return std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
}

}  // namespace

int BestCudaDevice(const CudaFunctions& cuda, const Log& log) {
  if (!cuda.HasDeviceQuery()) return kNoCudaDevice;
  int count = 0;
  if (CudaFailed(cuda.cuInit(0), log) || CudaFailed(cuda.cuDeviceGetCount(&count), log) ||
      count <= 0) {
    return kNoCudaDevice;
  }
  struct Device {
    CUdevice handle = 0;
    int major = 0, minor = 0;
  };
  std::vector<Device> devices(static_cast<size_t>(count));
  int newestMajor = 0;
  for (int j = 0; j < count; ++j) {
    Device& d = devices[static_cast<size_t>(j)];
    if (CudaFailed(cuda.cuDeviceGet(&d.handle, j), log) ||
        CudaFailed(cuda.cuDeviceComputeCapability(&d.major, &d.minor, d.handle), log)) {
      return kNoCudaDevice;
    }
    if (d.major != kEmulationDevice && d.major > newestMajor) newestMajor = d.major;
  }
  int best = 0;
  int64_t bestPerformance = 0;
  for (int j = 0; j < count; ++j) {
    const Device& d = devices[static_cast<size_t>(j)];
    int multiprocessors = 0, clockRate = 0;
    if (CudaFailed(cuda.cuDeviceGetAttribute(&multiprocessors,
                                             CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT, d.handle),
                   log) ||
        CudaFailed(cuda.cuDeviceGetAttribute(&clockRate, CU_DEVICE_ATTRIBUTE_CLOCK_RATE, d.handle),
                   log)) {
      return kNoCudaDevice;
    }
    // 64 bits: cores x multiprocessors x clock (kHz) passes 2^31 on large GPUs.
    const int64_t performance =
        int64_t{CoresPerMultiprocessor(d.major, d.minor, log)} * multiprocessors * clockRate;
    if (performance > bestPerformance && (newestMajor < 3 || d.major == newestMajor)) {
      best = j;
      bestPerformance = performance;
    }
  }
  return best;
}

DeviceFinding ProbeNvidia(const NvidiaLibraryPaths& paths, const Log& log) {
  DeviceFinding finding;
  // NVDEC only has to be there; the decoder resolves its entry points when it starts.
  if (SharedLibrary nvdec; !nvdec.Open(paths.nvdec)) {
    log.Debug("nvidia", LoadLibraryFailedMessage(paths.nvdec));
    // Without the driver library the decoder's is missing too; say what the user lacks first.
    finding.detail = SharedLibrary().Open(paths.cuda)
                         ? "no NVIDIA video decoder library (" + paths.nvdec + ") was found"
                         : "no NVIDIA driver library (" + paths.cuda + ") was found";
    return finding;
  }
  CudaDriver driver;
  const std::string where = WhereLoaded(paths.cuda);
  if (const int loaded = driver.Load(paths.cuda, log); loaded != 0) {
    finding.detail = loaded == kDriverLibraryMissing
                         ? "no NVIDIA driver library (" + paths.cuda + ") was found"
                         : "the NVIDIA driver (" + where + ") does not start";
    return finding;
  }
  const CudaFunctions& cuda = driver.functions();
  const std::string driverText =
      "CUDA driver " + CudaVersionText(driver.driverVersion()) + ", " + where;
  if (!cuda.HasDeviceQuery()) {
    finding.detail = "the NVIDIA driver (" + where + ") lacks the device query";
    return finding;
  }
  const int best = BestCudaDevice(cuda, log);
  CUdevice device = 0;
  int major = 0, minor = 0;
  if (best == kNoCudaDevice || cuda.cuDeviceGet(&device, best) != CUDA_SUCCESS ||
      cuda.cuDeviceComputeCapability(&major, &minor, device) != CUDA_SUCCESS) {
    finding.detail = "the NVIDIA driver (" + driverText + ") finds no usable device";
    return finding;
  }
  char name[100] = {};
  std::string deviceText = cuda.cuDeviceGetName(name, sizeof name, device) == CUDA_SUCCESS
                               ? std::string(name, strnlen(name, sizeof name))
                               : std::string();
  if (deviceText.empty()) deviceText = "GPU " + std::to_string(best);
  deviceText += " (compute capability " + std::to_string(major) + "." + std::to_string(minor) + ")";
  if (major * 16 + minor < kOldestDecoder) {
    finding.detail = deviceText + " is older than NVDEC (3.0 or newer), " + driverText;
    return finding;
  }
  const bool encodes = CanOpenEncodeSession(cuda, device, paths.nvenc, finding.largestEncode);
  finding.caps = encodes ? kGpuDecode | kGpuEncode : kGpuDecode;
  finding.detail = deviceText + ", " + driverText +
                   (encodes ? "" : "; NVENC (" + paths.nvenc + ") opens no session");
  return finding;
}

int GpuCapsFrom(const NvidiaLibraryPaths& paths, const Log& log) {
  return ProbeNvidia(paths, log).caps;
}

}  // namespace quarvix
