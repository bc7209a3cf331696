#include "nvidia/gpu_caps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "nvidia/cuda_driver.h"
#include "platform/cached_probe.h"
#include "platform/shared_library.h"
#include "support/stand_in.h"

namespace quarvix {
namespace {

using test::StandIn;

struct Messages {
  std::string text;
  DriverDiagnostics sink() {
    return [this](const std::string& line) { text += line; };
  }
};

NvidiaLibraryPaths Working() {
  return {STAND_IN_CUDA_TWO_GPUS, STAND_IN_NVCUVID_FULL, STAND_IN_NVENC_OPENS};
}

TEST(GpuCaps, AnswersForEachDriverSituation) {
  struct Case {
    const char* what;
    NvidiaLibraryPaths paths;
    int caps;
    std::string message;  // part of the diagnostics, when it matters
  };
  auto with = [](auto change) {
    NvidiaLibraryPaths paths = Working();
    change(paths);
    return paths;
  };
  const Case cases[] = {
      {"NVDEC library missing", with([](auto& p) { p.nvdec = "no-such-dir/libnvcuvid.so.1"; }), 0,
       "LoadLibrary \"no-such-dir/libnvcuvid.so.1\" failed!\n"},
      {"CUDA library missing", with([](auto& p) { p.cuda = "no-such-dir/libcuda.so.1"; }), 0,
       "LoadLibrary \"no-such-dir/libcuda.so.1\" failed!\n"},
      {"CUDA entry point missing", with([](auto& p) { p.cuda = STAND_IN_CUDA_WITHOUT_CAPABILITY; }),
       0, "Failed to find required function \"cuDeviceComputeCapability\""},
      {"no device", with([](auto& p) { p.cuda = STAND_IN_CUDA_NO_DEVICE; }), 0, ""},
      {"cuInit fails", with([](auto& p) { p.cuda = STAND_IN_CUDA_INIT_FAILS; }), 0, ""},
      {"device too old (2.1)", with([](auto& p) { p.cuda = STAND_IN_CUDA_FERMI; }), 0, ""},
      {"CUDA error while choosing the device",
       with([](auto& p) { p.cuda = STAND_IN_CUDA_ATTRIBUTE_FAILS; }), 0,
       "Cuda driver error 3e7 in file 'gpu_caps.cpp' in line "},
      {"NVENC library missing",
       with([](auto& p) { p.nvenc = "no-such-dir/libnvidia-encode.so.1"; }), kGpuDecode, ""},
      {"NVENC without its entry point",
       with([](auto& p) { p.nvenc = STAND_IN_NVENC_WITHOUT_ENTRY; }), kGpuDecode, ""},
      {"decode only: NVENC session refused",
       with([](auto& p) { p.nvenc = STAND_IN_NVENC_REFUSES; }), kGpuDecode, ""},
      {"decode and encode", Working(), kGpuDecode | kGpuEncode, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StandIn cuda(c.paths.cuda), nvenc(c.paths.nvenc);
    Messages messages;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(GpuCapsFrom(c.paths, messages.sink()), c.caps);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(messages.text.find(c.message), std::string::npos) << messages.text;
    // Nothing is left open in the driver; -1 only where no stand-in was there to ask.
    EXPECT_EQ(cuda.Counter("contextsAlive"), std::filesystem::exists(c.paths.cuda) ? 0 : -1);
    EXPECT_EQ(nvenc.Counter("sessionsAlive"), std::filesystem::exists(c.paths.nvenc) ? 0 : -1);
  }
}

TEST(GpuCaps, ModernGpusAreReportedUnknownAndDeviceZeroIsProbed) {
  const StandIn cuda(STAND_IN_CUDA_TWO_GPUS);
  Messages messages;
  EXPECT_EQ(GpuCapsFrom(Working(), messages.sink()), kGpuDecode | kGpuEncode);
  EXPECT_EQ(messages.text,
            "MapSMtoCores undefined SMversion 7.5!\nMapSMtoCores undefined SMversion 6.1!\n");
  EXPECT_EQ(cuda.Counter("lastContextDevice"), 0);
}

TEST(GpuCaps, WithoutTheNvidiaDriverAnswersNoneQuietly) {
  if (SharedLibrary driver; driver.Open("libcuda.so.1")) GTEST_SKIP() << "NVIDIA driver present";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(GpuCaps(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Not kept: the next call probes again, and its message reaches the caller's log.
  Messages messages;
  EXPECT_EQ(GpuCaps(messages.sink()), 0);
  EXPECT_EQ(messages.text, "LoadLibrary \"libnvcuvid.so.1\" failed!\n");
}

TEST(GpuCapsCache, KeepsASuccessButProbesAgainAfterAFailure) {
  const StandIn noDevice(STAND_IN_CUDA_NO_DEVICE), working(STAND_IN_CUDA_TWO_GPUS);
  NvidiaLibraryPaths failing = Working();
  failing.cuda = STAND_IN_CUDA_NO_DEVICE;
  auto probe = [](const NvidiaLibraryPaths& paths) {
    return [&paths] { return GpuCapsFrom(paths); };
  };
  CachedProbe cache;

  const int start = noDevice.Counter("cuInit");
  EXPECT_EQ(cache.Get(probe(failing)), 0);
  const int perProbe = noDevice.Counter("cuInit") - start;
  ASSERT_GT(perProbe, 0);
  EXPECT_EQ(cache.Get(probe(failing)), 0);
  EXPECT_EQ(noDevice.Counter("cuInit"), start + 2 * perProbe);

  EXPECT_EQ(cache.Get(probe(Working())), kGpuDecode | kGpuEncode);
  const int kept = working.Counter("cuInit");
  EXPECT_EQ(cache.Get(probe(failing)), kGpuDecode | kGpuEncode);
  EXPECT_EQ(working.Counter("cuInit"), kept);
  EXPECT_EQ(noDevice.Counter("cuInit"), start + 2 * perProbe);
}

TEST(GpuCapsCache, ConcurrentCallersShareOneProbe) {
  const StandIn nvenc(STAND_IN_NVENC_OPENS);
  const int opened = nvenc.Counter("sessionsOpened");
  const NvidiaLibraryPaths paths = Working();
  CachedProbe cache;
  // All callers arrive together, and the probe lasts long enough for them to meet inside.
  std::latch start(4);
  auto slowProbe = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return GpuCapsFrom(paths);
  };
  std::vector<int> answers(4);
  std::vector<std::thread> callers;
  for (int& answer : answers) {
    callers.emplace_back([&] {
      start.arrive_and_wait();
      answer = cache.Get(slowProbe);
    });
  }
  for (std::thread& t : callers) t.join();
  for (int answer : answers) EXPECT_EQ(answer, kGpuDecode | kGpuEncode);
  EXPECT_EQ(nvenc.Counter("sessionsOpened"), opened + 1);
}

// A driver table answering from a list of devices, for the device choice alone.
struct FakeDevice {
  int major, minor, multiprocessors, clockKhz;
};

class BestCudaDeviceTest : public testing::Test {
 protected:
  void SetUp() override { current = this; }
  void TearDown() override { current = nullptr; }

  static CudaFunctions Table() {
    CudaFunctions f;
    f.cuInit = [](unsigned) { return current->initResult; };
    f.cuDriverGetVersion = [](int* version) {
      *version = 11040;
      return CUDA_SUCCESS;
    };
    f.cuDeviceGetCount = [](int* count) {
      *count = static_cast<int>(current->devices.size());
      return CUDA_SUCCESS;
    };
    f.cuDeviceGet = [](CUdevice* device, int ordinal) {
      *device = ordinal;
      return CUDA_SUCCESS;
    };
    f.cuDeviceGetName = [](char*, int, CUdevice) { return CUDA_SUCCESS; };
    f.cuDeviceComputeCapability = [](int* major, int* minor, CUdevice d) {
      *major = current->devices.at(static_cast<size_t>(d)).major;
      *minor = current->devices.at(static_cast<size_t>(d)).minor;
      return CUDA_SUCCESS;
    };
    f.cuDeviceGetAttribute = [](int* value, CUdevice_attribute attribute, CUdevice d) {
      const FakeDevice& device = current->devices.at(static_cast<size_t>(d));
      *value = attribute == CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT ? device.multiprocessors
                                                                     : device.clockKhz;
      return current->attributeResult;
    };
    return f;
  }

  static inline BestCudaDeviceTest* current = nullptr;
  std::vector<FakeDevice> devices;
  CUresult initResult = CUDA_SUCCESS;
  CUresult attributeResult = CUDA_SUCCESS;
};

TEST_F(BestCudaDeviceTest, RanksFermiAndOlderByCoresMultiprocessorsAndClock) {
  struct Case {
    const char* what;
    std::vector<FakeDevice> devices;
    int best;
  };
  const Case cases[] = {
      {"newer than 2.1 is not ranked: device 0", {{7, 5, 40, 1500000}, {6, 1, 20, 1500000}}, 0},
      {"not even when it comes second", {{6, 1, 20, 1500000}, {7, 5, 40, 1500000}}, 0},
      {"an older Fermi beside them is passed over", {{7, 5, 40, 1500000}, {2, 1, 16, 1500000}}, 0},
      {"48 cores per multiprocessor beat 32", {{2, 0, 16, 1000000}, {2, 1, 16, 1000000}}, 1},
      {"below 3.0 every major competes", {{2, 0, 1, 1000000}, {1, 3, 30, 1000000}}, 1},
      {"performance past 32 bits", {{2, 1, 10, 1000000}, {2, 1, 50, 1000000}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices = c.devices;
    EXPECT_EQ(BestCudaDevice(Table()), c.best);
  }
}

TEST_F(BestCudaDeviceTest, NoDeviceOrADriverErrorGivesNoDeviceAndTheProcessGoesOn) {
  struct Case {
    const char* what;
    std::vector<FakeDevice> devices;
    CUresult init, attribute;
    std::string message;
  };
  const std::vector<FakeDevice> fermi = {{2, 1, 16, 1000000}};
  const Case cases[] = {
      {"no device", {}, CUDA_SUCCESS, CUDA_SUCCESS, ""},
      {"cuInit fails", fermi, static_cast<CUresult>(100), CUDA_SUCCESS,
       "Cuda driver error 64 in file 'gpu_caps.cpp' in line "},
      {"attribute query fails", fermi, CUDA_SUCCESS, CUDA_ERROR_UNKNOWN,
       "Cuda driver error 3e7 in file 'gpu_caps.cpp' in line "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices = c.devices;
    initResult = c.init;
    attributeResult = c.attribute;
    Messages messages;
    EXPECT_EQ(BestCudaDevice(Table(), messages.sink()), kNoCudaDevice);
    EXPECT_EQ(messages.text.rfind(c.message, 0), 0u) << messages.text;
  }
}

}  // namespace
}  // namespace quarvix
