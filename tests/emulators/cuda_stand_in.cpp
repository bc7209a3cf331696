// Stand-in for the CUDA driver library. Built once per behaviour:
//   STAND_IN_DEVICES=0x75,0x61   the devices' compute capabilities (major << 4 | minor)
//   STAND_IN_FAILING_INIT        cuInit answers "no device"
//   STAND_IN_FAILING_ATTRIBUTE   cuDeviceGetAttribute fails
//   STAND_IN_WITHOUT_CAPABILITY  cuDeviceComputeCapability is not exported
// StandInCounter tells the tests what was called and what is still open.
#include <ffnvcodec/dynlink_cuda.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "nvidia/cuda_driver.h"

namespace {

#ifdef STAND_IN_FAILING_INIT
constexpr bool kInitFails = true;
#else
constexpr bool kInitFails = false;
#endif
#ifdef STAND_IN_FAILING_ATTRIBUTE
constexpr bool kAttributeFails = true;
#else
constexpr bool kAttributeFails = false;
#endif

// Error codes returned by the functions below.
constexpr CUresult kNoDevice = static_cast<CUresult>(100);
constexpr CUresult kInvalidDevice = static_cast<CUresult>(101);
constexpr CUresult kInvalidValue = static_cast<CUresult>(1);

// STAND_IN_DEVICES expands into the initializer list; 0x75,0x61 gives two devices with ordinals 0
// and 1.
const std::vector<int>& Devices() {
  static const std::vector<int> devices{STAND_IN_DEVICES};
  return devices;
}

bool Valid(CUdevice device) {
  // The sign test comes before the cast, since a negative device cast to size_t would become a
  // huge value.
  return device >= 0 && static_cast<size_t>(device) < Devices().size();
}

int initCalls = 0;
int contextsAlive = 0;
int lastContextDevice = -1;
// Each device's slot address becomes its context handle, giving distinct non-null handles for up
// to eight devices.
int contexts[8];

}  // namespace

extern "C" {

// Declared through the loader's types, so a definition with another signature fails to build.
tcuInit cuInit;
quarvix::CuDriverGetVersionFn cuDriverGetVersion;
tcuDeviceGetCount cuDeviceGetCount;
tcuDeviceGet cuDeviceGet;
tcuDeviceGetName cuDeviceGetName;
tcuDeviceComputeCapability cuDeviceComputeCapability;
tcuDeviceGetAttribute cuDeviceGetAttribute;
tcuCtxCreate_v2 cuCtxCreate_v2;
tcuCtxDestroy_v2 cuCtxDestroy_v2;
tcuCtxPushCurrent_v2 cuCtxPushCurrent_v2;
tcuCtxPopCurrent_v2 cuCtxPopCurrent_v2;
quarvix::CuMemAllocHostFn cuMemAllocHost_v2;
tcuMemcpyDtoH_v2 cuMemcpyDtoH_v2;
quarvix::CuMemFreeHostFn cuMemFreeHost;

// Unknown names give -1.
int StandInCounter(const char* name) {
  const std::string_view what(name);
  if (what == "cuInit") return initCalls;
  if (what == "contextsAlive") return contextsAlive;
  if (what == "lastContextDevice") return lastContextDevice;
  return -1;
}

CUresult cuInit(unsigned int flags) {
  // Counted before any check, so rejected and failing calls count too.
  ++initCalls;
  // Nonzero flags are refused before the failing-init setting is looked at.
  if (flags != 0) return kInvalidValue;
  return kInitFails ? kNoDevice : CUDA_SUCCESS;
}

CUresult cuDriverGetVersion(int* version) {
  *version = 11040;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetCount(int* count) {
  *count = static_cast<int>(Devices().size());
  return CUDA_SUCCESS;
}

CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  if (!Valid(ordinal)) return kInvalidDevice;
  *device = ordinal;
  return CUDA_SUCCESS;
}

CUresult cuDeviceGetName(char* name, int length, CUdevice device) {
  if (!Valid(device) || length < 1) return kInvalidValue;
  // At most length-1 characters are copied and the last byte is set to '\0': length 5 yields
  // "Stan".
  std::strncpy(name, "Stand-in GPU", static_cast<size_t>(length) - 1);
  name[length - 1] = '\0';
  return CUDA_SUCCESS;
}

#ifndef STAND_IN_WITHOUT_CAPABILITY
CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice device) {
  if (!Valid(device)) return kInvalidDevice;
  *major = Devices()[static_cast<size_t>(device)] >> 4;
  *minor = Devices()[static_cast<size_t>(device)] & 15;
  return CUDA_SUCCESS;
}
#endif

CUresult cuDeviceGetAttribute(int* value, CUdevice_attribute attribute, CUdevice device) {
  // With failure built in it fails before the device is checked.
  if (kAttributeFails) return CUDA_ERROR_UNKNOWN;
  if (!Valid(device)) return kInvalidDevice;
  // Only these two attributes have values; any other gets kInvalidValue.
  switch (attribute) {
    case CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT:
      *value = 16;
      return CUDA_SUCCESS;
    case CU_DEVICE_ATTRIBUTE_CLOCK_RATE:
      *value = 1500000;
      return CUDA_SUCCESS;
    default:
      return kInvalidValue;
  }
}

CUresult cuCtxCreate_v2(CUcontext* context, unsigned int flags, CUdevice device) {
  // Devices 8 and above are refused because contexts has eight slots.
  if (!Valid(device) || device >= 8 || flags != 0) return kInvalidValue;
  *context = reinterpret_cast<CUcontext>(&contexts[device]);
  ++contextsAlive;
  lastContextDevice = device;
  return CUDA_SUCCESS;
}

CUresult cuCtxDestroy_v2(CUcontext context) {
  // Any non-null handle lowers contextsAlive, whether or not cuCtxCreate_v2 returned it.
  if (!context) return kInvalidValue;
  --contextsAlive;
  return CUDA_SUCCESS;
}

// Push and pop succeed without tracking a current context.
CUresult cuCtxPushCurrent_v2(CUcontext) {
  return CUDA_SUCCESS;
}

CUresult cuCtxPopCurrent_v2(CUcontext*) {
  return CUDA_SUCCESS;
}

// Host allocation, device-to-host copy and host free all fail with CUDA_ERROR_UNKNOWN.
CUresult cuMemAllocHost_v2(void**, size_t) {
  return CUDA_ERROR_UNKNOWN;
}

CUresult cuMemcpyDtoH_v2(void*, CUdeviceptr, size_t) {
  return CUDA_ERROR_UNKNOWN;
}

CUresult cuMemFreeHost(void*) {
  return CUDA_ERROR_UNKNOWN;
}

}  // extern "C"
