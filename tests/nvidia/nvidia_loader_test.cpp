#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nvidia/cuda_driver.h"
#include "nvidia/nvdec_driver.h"
#include "nvidia/nvenc_driver.h"
#include "support/stand_in.h"

namespace quarvix {
namespace {

using test::StandIn;

// The loaders' messages are for developers: debug lines of the NVIDIA module.
struct Messages {
  // The lines are kept in the order they were logged, so an empty vector means Load reported
  // nothing.
  std::vector<std::string> lines;
  Log sink() {
    // The lambda captures this, so each test keeps its Messages in scope for as long as the driver
    // might log.
    return Log([this](const LogEntry& entry) {
      EXPECT_EQ(entry.level, LogLevel::kDebug) << entry.line;
      EXPECT_EQ(entry.module, "nvidia") << entry.line;
      lines.push_back(entry.line);
    });
  }
};

TEST(CudaDriver, ResolvesEveryEntryPointAndStartsTheDriver) {
  StandIn standIn(STAND_IN_CUDA_TWO_GPUS);
  // Counting before and after makes the check exact (one more cuInit) whatever earlier tests did
  // to the same counter.
  const int initsBefore = standIn.Counter("cuInit");
  Messages messages;
  CudaDriver driver;
  ASSERT_EQ(driver.Load(STAND_IN_CUDA_TWO_GPUS, messages.sink()), 0);
  EXPECT_TRUE(messages.lines.empty());
  EXPECT_EQ(standIn.Counter("cuInit"), initsBefore + 1);
  EXPECT_EQ(driver.driverVersion(), 11040);

  const CudaFunctions& f = driver.functions();
  EXPECT_TRUE(f.HasDeviceQuery());
  // These are the entry points HasDeviceQuery does not cover, gathered so that one loop checks
  // each of them.
  const void* rest[] = {
      reinterpret_cast<void*>(f.cuCtxCreate),      reinterpret_cast<void*>(f.cuCtxPopCurrent),
      reinterpret_cast<void*>(f.cuCtxPushCurrent), reinterpret_cast<void*>(f.cuCtxDestroy),
      reinterpret_cast<void*>(f.cuMemAllocHost),   reinterpret_cast<void*>(f.cuMemcpyDtoH),
      reinterpret_cast<void*>(f.cuMemFreeHost)};
  for (const void* entry : rest) EXPECT_NE(entry, nullptr);
}

TEST(CudaDriver, MissingEntryPointIsReportedAndLoadingGoesOn) {
  const std::string path = STAND_IN_CUDA_WITHOUT_CAPABILITY;
  Messages messages;
  CudaDriver driver;
  // Without cuDeviceComputeCapability the load still returns 0; only HasDeviceQuery turns false,
  // while other entries such as cuDeviceGetAttribute stay resolved.
  EXPECT_EQ(driver.Load(path, messages.sink()), 0);
  EXPECT_EQ(messages.lines, std::vector<std::string>{"Failed to find required function "
                                                     "\"cuDeviceComputeCapability\" in " +
                                                     path + "\n"});
  EXPECT_EQ(driver.functions().cuDeviceComputeCapability, nullptr);
  EXPECT_NE(driver.functions().cuDeviceGetAttribute, nullptr);
  EXPECT_FALSE(driver.functions().HasDeviceQuery());
  EXPECT_EQ(driver.driverVersion(), 11040);
}

TEST(CudaDriver, MissingLibraryGives999AndAFailingCuInitItsError) {
  struct Case {
    const char* path;
    int result;
    std::vector<std::string> messages;
  };
  // There are two ways to fail: no library gives kDriverLibraryMissing plus the LoadLibrary
  // message, and a library whose cuInit fails gives that error (100 here) with no message.
  const Case cases[] = {
      {"no-such-dir/libcuda.so.1",
       kDriverLibraryMissing,
       {"LoadLibrary \"no-such-dir/libcuda.so.1\" failed!\n"}},
      {STAND_IN_CUDA_INIT_FAILS, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Messages messages;
    CudaDriver driver;
    EXPECT_EQ(driver.Load(c.path, messages.sink()), c.result);
    EXPECT_EQ(messages.lines, c.messages);
  }
}

TEST(NvdecDriver, ResolvesEveryEntryPoint) {
  Messages messages;
  NvdecDriver driver;
  EXPECT_EQ(driver.Load(STAND_IN_NVCUVID_FULL, messages.sink()), 0);
  EXPECT_TRUE(driver.IsLoaded());
  EXPECT_NE(driver.functions().cuvidUnmapVideoFrame64, nullptr);
  EXPECT_TRUE(messages.lines.empty());
}

// Newer drivers leave the deprecated video source out; the program never asks for it.
TEST(NvdecDriver, LoadsADriverWithoutTheVideoSource) {
  // One folder has the video source and one lacks it; both load with no message.
  for (const std::string folder : {NV_EMULATOR_DIR, NV_EMULATOR_WITHOUT_SOURCE_DIR}) {
    SCOPED_TRACE(folder);
    Messages messages;
    NvdecDriver driver;
    EXPECT_EQ(driver.Load(folder + "/libnvcuvid.so.1", messages.sink()), 0);
    EXPECT_NE(driver.functions().cuvidParseVideoData, nullptr);
    EXPECT_TRUE(messages.lines.empty());
  }
}

TEST(NvdecDriver, MissingLibraryOrEntryPointGives999WithOneMessage) {
  const std::string partial = STAND_IN_NVCUVID_WITHOUT_MAP_FRAME;
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"no-such-dir/libnvcuvid.so.1", "LoadLibrary \"no-such-dir/libnvcuvid.so.1\" failed!\n"},
      // Map and Unmap are both missing: only the first is named.
      {partial, "Failed to find required function \"cuvidMapVideoFrame64\" in " + partial + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Messages messages;
    NvdecDriver driver;
    // Unlike CUDA, a missing NVDEC entry point fails the whole load. IsLoaded turns false and
    // cuvidCtxLockCreate stays null.
    EXPECT_EQ(driver.Load(c.path, messages.sink()), kDriverLibraryMissing);
    EXPECT_EQ(messages.lines, std::vector<std::string>{c.message});
    EXPECT_FALSE(driver.IsLoaded());
    EXPECT_EQ(driver.functions().cuvidCtxLockCreate, nullptr);
  }
}

TEST(NvencDriver, OpensASessionOnACudaContextAtTheHeadersApiVersion) {
  StandIn standIn(STAND_IN_NVENC_OPENS);
  NvencDriver driver;
  ASSERT_EQ(driver.Load(STAND_IN_NVENC_OPENS), 0);
  int context = 0;
  void* session = nullptr;
  // The stand-in refuses wrong structure or API versions and a device that is not CUDA.
  ASSERT_EQ(driver.OpenCudaSession(reinterpret_cast<CUcontext>(&context), &session),
            NV_ENC_SUCCESS);
  EXPECT_EQ(standIn.Counter("sessionsAlive"), 1);
  EXPECT_EQ(driver.functions().nvEncDestroyEncoder(session), NV_ENC_SUCCESS);
  EXPECT_EQ(standIn.Counter("sessionsAlive"), 0);
}

TEST(NvencDriver, MissingLibraryOrEntryPointGives10) {
  for (const char* path : {"no-such-dir/libnvidia-encode.so.1", STAND_IN_NVENC_WITHOUT_ENTRY}) {
    SCOPED_TRACE(path);
    NvencDriver driver;
    // A missing library and a missing entry point both give 10. OpenCudaSession on the unloaded
    // driver then returns that same 10.
    EXPECT_EQ(driver.Load(path), 10);
    EXPECT_FALSE(driver.IsLoaded());
    int context = 0;
    void* session = nullptr;
    EXPECT_EQ(driver.OpenCudaSession(reinterpret_cast<CUcontext>(&context), &session), 10);
  }
}

}  // namespace
}  // namespace quarvix
