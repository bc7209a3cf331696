/*
 * Checks how the NVIDIA probe turns a set of driver library paths into decode and encode
 * capabilities plus a detail string for the user, running it against StandIn libraries that each
 * act out one driver situation. Driver messages must arrive only as debug lines of the nvidia
 * module through the caller's log, with nothing written to stdout or stderr. StandIn counters then
 * show that no CUDA context or NVENC session was left open. A fixture with a function table
 * answering from a device list checks how BestCudaDevice ranks devices and what it returns when
 * there is none or the driver fails.
 */
#include "nvidia/gpu_caps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nvidia/cuda_driver.h"
#include "platform/shared_library.h"
#include "support/stand_in.h"

namespace quarvix {
namespace {

using test::StandIn;

// The driver's messages and codes are for developers: debug lines of the NVIDIA module.
struct Messages {
  std::string text;
  // Every entry is checked as it arrives, so a single line at another level or from another module
  // fails the test; lines are concatenated without separators.
  Log sink() {
    return Log([this](const LogEntry& entry) {
      EXPECT_EQ(entry.level, LogLevel::kDebug) << entry.line;
      EXPECT_EQ(entry.module, "nvidia") << entry.line;
      text += entry.line;
    });
  }
};

// Two GPUs, a full NVDEC and an NVENC that opens sessions; each case changes one path of this set.
NvidiaLibraryPaths Working() {
  return {STAND_IN_CUDA_TWO_GPUS, STAND_IN_NVCUVID_FULL, STAND_IN_NVENC_OPENS};
}

TEST(GpuCaps, AnswersForEachDriverSituation) {
  struct Case {
    const char* what;
    NvidiaLibraryPaths paths;
    int caps;
    std::string message;  // part of the diagnostics, when it matters
    std::string detail;   // part of what the user is told
  };
  // Starts from the working set and applies one change, so each case differs from the
  // full-capability case in one library only.
  auto with = [](auto change) {
    NvidiaLibraryPaths paths = Working();
    change(paths);
    return paths;
  };
  // Any CUDA or NVDEC failure gives caps 0, while an NVENC failure on its own still leaves
  // kGpuDecode.
  const Case cases[] = {
      {"NVDEC library missing", with([](auto& p) { p.nvdec = "no-such-dir/libnvcuvid.so.1"; }), 0,
       "LoadLibrary \"no-such-dir/libnvcuvid.so.1\" failed!\n",
       "no NVIDIA video decoder library (no-such-dir/libnvcuvid.so.1) was found"},
      {"CUDA library missing", with([](auto& p) { p.cuda = "no-such-dir/libcuda.so.1"; }), 0,
       "LoadLibrary \"no-such-dir/libcuda.so.1\" failed!\n",
       "no NVIDIA driver library (no-such-dir/libcuda.so.1) was found"},
      {"CUDA entry point missing", with([](auto& p) { p.cuda = STAND_IN_CUDA_WITHOUT_CAPABILITY; }),
       0, "Failed to find required function \"cuDeviceComputeCapability\"",
       "lacks the device query"},
      {"no device", with([](auto& p) { p.cuda = STAND_IN_CUDA_NO_DEVICE; }), 0, "",
       "CUDA driver 11.4, "},
      {"cuInit fails", with([](auto& p) { p.cuda = STAND_IN_CUDA_INIT_FAILS; }), 0, "",
       ") does not start"},
      {"device too old (2.1)", with([](auto& p) { p.cuda = STAND_IN_CUDA_FERMI; }), 0, "",
       "Stand-in GPU (compute capability 2.1) is older than NVDEC"},
      {"CUDA error while choosing the device",
       with([](auto& p) { p.cuda = STAND_IN_CUDA_ATTRIBUTE_FAILS; }), 0,
       "Cuda driver error 3e7 in file 'gpu_caps.cpp' in line ", ") finds no usable device"},
      {"NVENC library missing",
       with([](auto& p) { p.nvenc = "no-such-dir/libnvidia-encode.so.1"; }), kGpuDecode, "",
       "; NVENC (no-such-dir/libnvidia-encode.so.1) opens no session"},
      {"NVENC without its entry point",
       with([](auto& p) { p.nvenc = STAND_IN_NVENC_WITHOUT_ENTRY; }), kGpuDecode, "",
       "opens no session"},
      {"decode only: NVENC session refused",
       with([](auto& p) { p.nvenc = STAND_IN_NVENC_REFUSES; }), kGpuDecode, "", "opens no session"},
      {"decode and encode", Working(), kGpuDecode | kGpuEncode, "",
       "Stand-in GPU (compute capability 7.5), CUDA driver 11.4, /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StandIn cuda(c.paths.cuda), nvenc(c.paths.nvenc);
    Messages messages;
    // Output is captured to show that the probe prints nothing itself; everything goes through the
    // sink.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const DeviceFinding found = ProbeNvidia(c.paths, messages.sink());
    EXPECT_EQ(found.caps, c.caps);
    EXPECT_NE(found.detail.find(c.detail), std::string::npos) << found.detail;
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
  // The two GPUs, of compute capability 7.5 and 6.1, each produce an undefined SMversion debug
  // line, yet both caps are reported and the context is made on device 0.
  EXPECT_EQ(GpuCapsFrom(Working(), messages.sink()), kGpuDecode | kGpuEncode);
  EXPECT_EQ(messages.text,
            "MapSMtoCores undefined SMversion 7.5!\nMapSMtoCores undefined SMversion 6.1!\n");
  EXPECT_EQ(cuda.Counter("lastContextDevice"), 0);
}

TEST(GpuCaps, WithoutTheNvidiaDriverAnswersNoneQuietlyAndSaysWhy) {
  // Runs only where the real driver library cannot be opened; the default paths are bare library
  // names, as the expected detail and message show.
  if (SharedLibrary driver; driver.Open("libcuda.so.1")) GTEST_SKIP() << "NVIDIA driver present";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(GpuCapsFrom(NvidiaLibraryPaths{}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The driver's message reaches the caller's log; the user learns what is missing.
  Messages messages;
  const DeviceFinding found = ProbeNvidia(NvidiaLibraryPaths{}, messages.sink());
  EXPECT_EQ(found.caps, 0);
  EXPECT_EQ(found.detail, "no NVIDIA driver library (libcuda.so.1) was found");
  // The failed load of the NVDEC library is what reaches the log, while the detail names the CUDA
  // library.
  EXPECT_EQ(messages.text, "LoadLibrary \"libnvcuvid.so.1\" failed!\n");
}

// A driver table answering from a list of devices, for the device choice alone.
struct FakeDevice {
  // Compute capability, multiprocessor count and clock in kHz of one device, indexed by device
  // ordinal.
  int major, minor, multiprocessors, clockKhz;
};

// Holds the device list and the results the table's cuInit and attribute query return; each test
// edits these before calling BestCudaDevice.
class BestCudaDeviceTest : public testing::Test {
 protected:
  // The table's lambdas capture nothing, so they reach this fixture only through current, which is
  // set for each test and cleared afterwards.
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
    // The handle is the ordinal itself, so the other entries index devices with it; at() throws on
    // an ordinal past the list.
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
    // Any attribute other than the multiprocessor count is answered with the clock, and the value
    // is written even when attributeResult reports a failure.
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

// With any device newer than 2.1 in the list, device 0 is chosen, even beside an older Fermi.
// Otherwise the score is cores per multiprocessor times multiprocessors times clock. A 2.1 device
// with 50 multiprocessors scores 48 * 50 * 1000000 = 2400000000, more than a signed 32-bit int
// holds, and must still beat the one with 10.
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
    // The static table reads devices on each call, so the list is replaced before every case.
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
    // Both results are set in every case, so a failure from the previous case never carries over.
    initResult = c.init;
    attributeResult = c.attribute;
    Messages messages;
    EXPECT_EQ(BestCudaDevice(Table(), messages.sink()), kNoCudaDevice);
    // rfind with position 0 requires the log text to start with the expected line; the driver's
    // code is printed in hex, so 100 appears as 64 and CUDA_ERROR_UNKNOWN as 3e7.
    EXPECT_EQ(messages.text.rfind(c.message, 0), 0u) << messages.text;
  }
}

}  // namespace
}  // namespace quarvix
