// The QuickSync back end's building blocks that need no runtime: the system-memory frames, the
// bitstream buffer, the search for a free surface, the copies between NV12 surfaces and the
// pool's pictures, and the encoder's parameters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "quicksync/enc_task_pool.h"
#include "quicksync/encode_params.h"
#include "quicksync/frame_surfaces.h"
#include "quicksync/mfx_bitstream.h"
#include "quicksync/mfx_status.h"
#include "quicksync/nv12_copy.h"
#include "quicksync/sys_mem_frame_allocator.h"

namespace quarvix {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kDecoderFrames =
    MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_DECODE;
constexpr uint16_t kEncoderFrames =
    MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_FROM_ENCODE;

// Builds a request whose crop is the whole frame and whose minimum and suggested counts are equal,
// so NumFrameActual can be checked against that one number.
mfxFrameAllocRequest Request(uint16_t width, uint16_t height, uint16_t count, uint16_t type,
                             uint32_t fourcc = MFX_FOURCC_NV12) {
  mfxFrameAllocRequest request{};
  request.Info.FourCC = fourcc;
  request.Info.Width = width;
  request.Info.Height = height;
  request.Info.CropW = width;
  request.Info.CropH = height;
  request.NumFrameMin = count;
  request.NumFrameSuggested = count;
  request.Type = type;
  return request;
}

// Joins the two 16-bit halves of the pitch. For example, 736 is high 0 and low 736; after Unlock
// both halves must read 0.
uint32_t Pitch(const mfxFrameData& data) {
  return (uint32_t{data.PitchHigh} << 16) | data.PitchLow;
}

// Each case pins the pitch and the frame size. The pitch is the width rounded up to a multiple of
// 32 (720 gives 736). The height is rounded the same way for the byte count (720 gives 736, 1088
// stays), so 1280x720 takes 1280 * 736 * 3 / 2 bytes.
TEST(SysMemFrameAllocator, FramesArePitchedAndPaddedTo32) {
  const struct {
    uint16_t width, height;
    uint32_t pitch;
    size_t bytes;
  } kCases[] = {{1920, 1088, 1920, 1920 * 1088 * 3 / 2},
                {720, 480, 736, 736 * 480 * 3 / 2},
                {1280, 720, 1280, 1280 * 736 * 3 / 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    SysMemFrameAllocator allocator;
    mfxFrameAllocResponse response{};
    ASSERT_EQ(allocator.Alloc(Request(c.width, c.height, 2, kEncoderFrames), response),
              MFX_ERR_NONE);
    EXPECT_EQ(response.NumFrameActual, 2);
    // Nv12FrameBytes depends only on the frame info, so the zero memory type in this request does
    // not matter.
    EXPECT_EQ(Nv12FrameBytes(Request(c.width, c.height, 1, 0).Info), c.bytes);
    mfxFrameData data{};
    // Locks the second of the two frames, so the check covers an id past the first.
    ASSERT_EQ(allocator.Lock(response.mids[1], data), MFX_ERR_NONE);
    EXPECT_EQ(Pitch(data), c.pitch);
    // The chroma plane follows the luma plane of the padded height; V sits beside U.
    EXPECT_EQ(data.UV - data.Y, ptrdiff_t(c.bytes * 2 / 3));
    EXPECT_EQ(data.V, data.UV + 1);
    // The whole frame is ours to write.
    std::memset(data.Y, 0x55, c.bytes);
    // Unlock must clear the caller's plane pointers and pitch, not only release the frame.
    ASSERT_EQ(allocator.Unlock(response.mids[1], data), MFX_ERR_NONE);
    EXPECT_EQ(data.Y, nullptr);
    EXPECT_EQ(Pitch(data), 0u);
    EXPECT_EQ(allocator.Free(response), MFX_ERR_NONE);
    // LiveFrames counts frames not yet given back. After the response is freed it must be zero.
    EXPECT_EQ(allocator.LiveFrames(), 0u);
  }
}

// Covers three kinds of refusal: a type with no decode or encode source, a type without system
// memory, and a format other than NV12. These give MFX_ERR_UNSUPPORTED, while a request for zero
// frames gives MFX_ERR_MEMORY_ALLOC.
TEST(SysMemFrameAllocator, RefusesWhatItCannotServeAndIdsItDidNotGive) {
  const struct {
    const char* what;
    mfxFrameAllocRequest request;
    mfxStatus status;
  } kCases[] = {
      {"no component", Request(64, 64, 2, MFX_MEMTYPE_SYSTEM_MEMORY), MFX_ERR_UNSUPPORTED},
      {"video memory", Request(64, 64, 2, MFX_MEMTYPE_FROM_DECODE | MFX_MEMTYPE_EXTERNAL_FRAME),
       MFX_ERR_UNSUPPORTED},
      {"not NV12", Request(64, 64, 2, kEncoderFrames, MFX_FOURCC_YV12), MFX_ERR_UNSUPPORTED},
      {"no frames", Request(64, 64, 0, kEncoderFrames), MFX_ERR_MEMORY_ALLOC},
  };
  // One allocator takes every refusal. Each failed Alloc must leave mids null and must allocate
  // nothing, which the live count checks after the loop.
  SysMemFrameAllocator allocator;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    mfxFrameAllocResponse response{};
    EXPECT_EQ(allocator.Alloc(c.request, response), c.status);
    EXPECT_EQ(response.mids, nullptr);
  }
  EXPECT_EQ(allocator.LiveFrames(), 0u);

  // Ids made by a second allocator are foreign to the first. Lock and Free on them answer
  // MFX_ERR_INVALID_HANDLE, and Lock leaves the caller's data empty.
  SysMemFrameAllocator other;
  mfxFrameAllocResponse foreign{};
  ASSERT_EQ(other.Alloc(Request(64, 64, 1, kEncoderFrames), foreign), MFX_ERR_NONE);
  mfxFrameData data{};
  EXPECT_EQ(allocator.Lock(foreign.mids[0], data), MFX_ERR_INVALID_HANDLE);
  EXPECT_EQ(data.Y, nullptr);
  EXPECT_EQ(allocator.Free(foreign), MFX_ERR_INVALID_HANDLE);
  // Freeing through the allocator that made the frames succeeds. A second Free of the same
  // response is then refused.
  EXPECT_EQ(other.Free(foreign), MFX_ERR_NONE);
  // A response given back once is gone.
  EXPECT_EQ(other.Free(foreign), MFX_ERR_NULL_PTR);
}

TEST(SysMemFrameAllocator, ADecodersFramesAreSharedUntilTheLastHolderFreesThem) {
  SysMemFrameAllocator allocator;
  mfxFrameAllocResponse first{}, second{}, larger{};
  // Two identical decoder requests get back the same mids array, and the frames are counted once:
  // 6 live, not 12.
  ASSERT_EQ(allocator.Alloc(Request(320, 240, 6, kDecoderFrames), first), MFX_ERR_NONE);
  ASSERT_EQ(allocator.Alloc(Request(320, 240, 6, kDecoderFrames), second), MFX_ERR_NONE);
  EXPECT_EQ(second.mids, first.mids);
  EXPECT_EQ(allocator.LiveFrames(), 6u);
  // A request for more frames than the shared set holds fails instead of growing the set.
  EXPECT_EQ(allocator.Alloc(Request(320, 240, 7, kDecoderFrames), larger), MFX_ERR_MEMORY_ALLOC);
  // The first Free only drops one holder. The six frames stay live and can still be locked through
  // the other response.
  ASSERT_EQ(allocator.Free(first), MFX_ERR_NONE);
  EXPECT_EQ(allocator.LiveFrames(), 6u);
  mfxFrameData data{};
  EXPECT_EQ(allocator.Lock(second.mids[5], data), MFX_ERR_NONE);
  // The last holder's Free releases all six frames.
  ASSERT_EQ(allocator.Free(second), MFX_ERR_NONE);
  EXPECT_EQ(allocator.LiveFrames(), 0u);
}

TEST(MfxBitstream, GrowsOnlyUpwardsAndKeepsTheUnreadBytesFirst) {
  MfxBitstream bitstream;
  EXPECT_EQ(bitstream.Allocate(0), MFX_ERR_NOT_INITIALIZED);
  ASSERT_EQ(bitstream.Allocate(16), MFX_ERR_NONE);
  mfxBitstream& bs = bitstream.get();
  // Fills bytes 0 to 15 with their own offsets, so each byte's value shows where it came from
  // after a move.
  std::iota(bs.Data, bs.Data + 16, uint8_t{0});
  bs.DataOffset = 10;
  bs.DataLength = 6;
  // Free room is the tail after the unread bytes: 16 - (10 + 6) = 0.
  EXPECT_EQ(bitstream.FreeRoom(), 0u);
  // Growing to a size that is not larger than MaxLength is refused, and the offset and data stay
  // where they were.
  EXPECT_EQ(bitstream.Grow(16), MFX_ERR_UNSUPPORTED);
  EXPECT_EQ(bs.DataOffset, 10u);
  EXPECT_EQ(bs.Data[10], 10);
  // Growing to 32 moves the six unread bytes (values 10 to 15) to the front and resets the offset
  // to 0, leaving 32 - 6 = 26 bytes free.
  ASSERT_EQ(bitstream.Grow(32), MFX_ERR_NONE);
  EXPECT_EQ(bs.MaxLength, 32u);
  EXPECT_EQ(bs.DataOffset, 0u);
  EXPECT_EQ(bs.DataLength, 6u);
  EXPECT_EQ(std::vector<uint8_t>(bs.Data, bs.Data + 6),
            (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(bitstream.FreeRoom(), 26u);
}

TEST(FrameSurfaces, TheSearchSkipsHeldSurfacesAndWaitsOnlyAsLongAsAllowed) {
  SysMemFrameAllocator allocator;
  FrameSurfaces surfaces(allocator);
  const mfxFrameAllocRequest request = Request(64, 64, 3, kEncoderFrames);
  // Allocate takes the request and the frame info separately. Here they describe the same frame;
  // the Surface helper below passes a cropped info instead.
  ASSERT_EQ(surfaces.Allocate(request, request.Info), MFX_ERR_NONE);
  std::vector<mfxFrameSurface1>& s = surfaces.surfaces();
  ASSERT_EQ(s.size(), 3u);
  // The test expects Allocate to fill in each surface's plane pointers.
  EXPECT_NE(s[0].Data.Y, nullptr);
  // Locked is a hold count. Any non-zero value marks the surface as busy, so a count of 2 is
  // skipped the same as 1.
  s[0].Data.Locked = 1;
  // The search returns the index of the first surface whose count is zero.
  EXPECT_EQ(FindFreeSurface(s), 1);
  s[1].Data.Locked = 2;
  s[2].Data.Locked = 1;
  EXPECT_EQ(FindFreeSurface(s), kNoFreeSurface);

  auto start = std::chrono::steady_clock::now();
  // With no free surface and no stop callback, the wait lasts the whole 50 ms before giving up.
  EXPECT_EQ(WaitForFreeSurface(s, 50ms), kNoFreeSurface);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  start = std::chrono::steady_clock::now();
  // A stop callback that answers true ends the wait long before its 10 s, still without a surface.
  EXPECT_EQ(WaitForFreeSurface(s, 10s, [] { return true; }), kNoFreeSurface);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  // The runtime lets go of a surface on a thread of its own.
  std::thread runtime([&s] {
    std::this_thread::sleep_for(30ms);
    // The count is written through std::atomic_ref with release order because the waiting thread
    // reads the same counter while this thread changes it.
    std::atomic_ref<mfxU16>(s[2].Data.Locked).store(0, std::memory_order_release);
  });
  // The waiter returns index 2 once the other thread releases it, about 30 ms in.
  EXPECT_EQ(WaitForFreeSurface(s, 10s), 2);
  runtime.join();
  // Returns the frames to the allocator, which the live count confirms.
  surfaces.Free();
  EXPECT_EQ(allocator.LiveFrames(), 0u);
}

// A surface of `width` x `height` (crop at x, y) inside frames padded to 32, filled with 0xEE.
struct Surface {
  // The frame is the crop's far corner rounded up to a multiple of 16. For example, 30x18 at 2,2
  // gives (32 + 15) & ~15 = 32 wide and (20 + 15) & ~15 = 32 high; the allocator then pads the
  // pitch to 32.
  Surface(uint16_t width, uint16_t height, uint16_t x, uint16_t y)
      : surfaces(allocator),
        request(Request((x + width + 15) & ~15, (y + height + 15) & ~15, 1, kEncoderFrames)) {
    // Only the info passed to Allocate carries the crop. request.Info keeps a crop of the whole
    // frame, which is what sizes the 0xEE fill.
    mfxFrameInfo info = request.Info;
    info.CropX = x;
    info.CropY = y;
    info.CropW = width;
    info.CropH = height;
    EXPECT_EQ(surfaces.Allocate(request, info), MFX_ERR_NONE);
    // The 0xEE fill marks every byte a copy must leave alone.
    std::memset(get().Data.Y, 0xEE, Nv12FrameBytes(request.Info));
  }
  mfxFrameSurface1& get() { return surfaces.surfaces()[0]; }

  // Declared before surfaces because members are built in declaration order, and surfaces is
  // constructed with a reference to the allocator.
  SysMemFrameAllocator allocator;
  FrameSurfaces surfaces;
  mfxFrameAllocRequest request;
};

TEST(Nv12Copy, PicturesLandAtTheirPitchAndCropAndComeBackUnchanged) {
  const struct {
    uint16_t width, height, x, y;
  } kCases[] = {{720, 480, 0, 0}, {64, 36, 16, 8}, {30, 18, 2, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    Surface surface(c.width, c.height, c.x, c.y);
    // The I420 picture is a full luma plane followed by U and V planes, each width/2 by height/2.
    // For 30x18 that is 540 + 2 * 135 = 810 bytes.
    const size_t lumaBytes = size_t{c.width} * c.height;
    const size_t chromaBytes = size_t{c.width / 2u} * (c.height / 2u);
    std::vector<uint8_t> picture(lumaBytes + 2 * chromaBytes);
    // i * 7 alone repeats every 256 bytes. Adding i / 251 breaks that period, so a row placed at
    // the wrong offset is unlikely to match by chance.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 251);
    I420ToNv12(picture.data(), surface.get());
    const mfxFrameData& data = surface.get().Data;
    const uint32_t pitch = Pitch(data);
    // Row r of the picture starts r pitches below the crop's corner: nothing sheared.
    for (uint32_t row : {0u, 1u, c.height - 1u})
      EXPECT_EQ(data.Y[(c.y + row) * pitch + c.x], picture[row * c.width]) << row;
    // The copy must stop at the crop's width and not write into the padding after it.
    EXPECT_EQ(data.Y[c.y * pitch + c.x + c.width], 0xEE) << "the byte after the crop's row";
    // U then V, interleaved, from half the crop's top.
    EXPECT_EQ(data.UV[(c.y / 2) * pitch + c.x], picture[lumaBytes]);
    EXPECT_EQ(data.UV[(c.y / 2) * pitch + c.x + 1], picture[lumaBytes + chromaBytes]);
    std::vector<uint8_t> back(picture.size(), 0);
    // false asks for no range change, so the picture must come back byte for byte.
    Nv12ToI420(surface.get(), back.data(), false);
    EXPECT_EQ(back, picture);
  }
}

// Full-range luma 0 to 255 maps to 16 to 235, and chroma maps to 16 to 240. Luma 128 gives 16 +
// 128 * 219 / 255 ≈ 125.9, which rounds to 126. Chroma 128 gives 16 + 128 * 224 / 255 ≈ 128.4,
// which rounds to 128.
TEST(Nv12Copy, AFullRangePictureComesOutInTheLimitedRange) {
  Surface surface(4, 2, 0, 0);
  mfxFrameData& data = surface.get().Data;
  const uint8_t luma[] = {0, 255, 128, 1};
  std::memcpy(data.Y, luma, 4);
  const uint8_t chroma[] = {0, 255, 128, 128};
  // NV12 chroma alternates U and V, so the U values are 0 and 128 and the V values are 255 and
  // 128.
  std::memcpy(data.UV, chroma, 4);
  // The I420 output for 4x2 is 8 luma bytes, then 2 U bytes, then 2 V bytes.
  std::vector<uint8_t> out(4 * 2 + 2 * 2);
  Nv12ToI420(surface.get(), out.data(), true);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[1], 235);
  EXPECT_EQ(out[2], 126);
  EXPECT_EQ(out[8], 16);    // U 0
  EXPECT_EQ(out[9], 128);   // U 128
  EXPECT_EQ(out[10], 240);  // V 255
  EXPECT_EQ(out[11], 128);  // V 128
}

TEST(EncodeParams, FrameRatesFitTheSixteenBitFields) {
  const struct {
    uint32_t n, d;
    uint16_t wantN, wantD;
  } kRates[] = {{30000, 1001, 30000, 1001},
                {25, 1, 25, 1},
                {120000, 1001, 60000, 500},
                {90, 3, 30, 1},
                {50, 2, 50, 2},
                {60000, 1001, 60000, 1001},
                {1000000, 33367, 62500, 2085}};
  // Pairs that overflow 16 bits are scaled down. 120000/1001 halves to 60000/500, and
  // 1000000/33367 divided by 16 gives 62500 and 2085, from 2085.44 truncated.
  for (const auto& r : kRates) {
    uint16_t n = 0, d = 0;
    ReduceFrameRate(r.n, r.d, n, d);
    EXPECT_EQ(n, r.wantN) << r.n << "/" << r.d;
    EXPECT_EQ(d, r.wantD) << r.n << "/" << r.d;
  }
}

TEST(EncodeParams, TheEncoderGetsAConstantBitRateWithoutBFramesAtTheOutputSize) {
  EncodeParams params;
  params.width = 1920;
  params.height = 1080;
  params.frameRateN = 30000;
  params.frameRateD = 1001;
  params.profile = 110;  // High 10: more than the stamped 8-bit frames hold
  params.level = 40;
  params.gopSize = 15;
  const struct {
    uint32_t kbps;
    uint16_t target, multiplier;
  } kRates[] = {{25000, 25000, 0}, {65535, 65535, 0}, {150000, 50000, 3}};
  for (const auto& rate : kRates) {
    SCOPED_TRACE(rate.kbps);
    params.targetKbps = rate.kbps;
    // The second argument becomes AsyncDepth.
    const mfxVideoParam par = EncoderVideoParam(params, 4);
    EXPECT_EQ(par.mfx.TargetKbps, rate.target);
    // For CBR the maximum rate equals the target.
    EXPECT_EQ(par.mfx.MaxKbps, rate.target);
    EXPECT_EQ(par.mfx.BRCParamMultiplier, rate.multiplier);
    EXPECT_EQ(par.mfx.RateControlMethod, MFX_RATECONTROL_CBR);
    // A reference distance of 1 leaves no room for B frames between references.
    EXPECT_EQ(par.mfx.GopRefDist, 1);
    EXPECT_EQ(par.mfx.GopPicSize, 15);
    // The requested profile 110 comes out as plain High.
    EXPECT_EQ(par.mfx.CodecProfile, MFX_PROFILE_AVC_HIGH);
    EXPECT_EQ(par.mfx.CodecLevel, 40);
    EXPECT_EQ(par.mfx.FrameInfo.Width, 1920);
    // The height is padded to 1088, a multiple of 16, while the crop keeps the real 1080 lines.
    EXPECT_EQ(par.mfx.FrameInfo.Height, 1088);
    EXPECT_EQ(par.mfx.FrameInfo.CropW, 1920);
    EXPECT_EQ(par.mfx.FrameInfo.CropH, 1080);
    EXPECT_EQ(par.mfx.FrameInfo.FrameRateExtN, 30000);
    EXPECT_EQ(par.IOPattern, MFX_IOPATTERN_IN_SYSTEM_MEMORY);
    EXPECT_EQ(par.AsyncDepth, 4);
  }
}

TEST(EncTaskPool, APoolWithoutTasksOrBuffersIsRefusedAndAnIdlePoolHasNothingToComplete) {
  EncTaskPool pool;
  // A pool with zero tasks, or with zero-sized buffers, is refused.
  EXPECT_EQ(pool.Init(0, 1000), MFX_ERR_UNDEFINED_BEHAVIOR);
  EXPECT_EQ(pool.Init(8, 0), MFX_ERR_UNDEFINED_BEHAVIOR);
  ASSERT_EQ(pool.Init(2, 1000), MFX_ERR_NONE);
  // With no task in flight, the pool answers MFX_ERR_NOT_FOUND even over an empty function table.
  MfxFunctions none;
  MfxSession session(none);
  EXPECT_EQ(pool.CompleteOldestTask(session, 1s, {}, [](mfxBitstream&) { return MFX_ERR_NONE; }),
            MFX_ERR_NOT_FOUND);
}

// The user's line says in words what a failure means; the debug line names the call and the
// runtime's status with its number.
TEST(MfxFailure, TheUsersWordsCarryNoStatusAndTheDetailCarriesIt) {
  const struct {
    MfxFailure failure;
    std::string text, detail;
  } kCases[] = {
      {{"MFXInit", MFX_ERR_UNSUPPORTED},
       MfxStatusWords(MFX_ERR_UNSUPPORTED),
       "MFXInit answered MFX_ERR_UNSUPPORTED (-3)"},
      {{"MFXVideoCORE_SyncOperation", MFX_WRN_IN_EXECUTION},
       "the Intel graphics device did not finish a picture in time",
       "MFXVideoCORE_SyncOperation answered MFX_WRN_IN_EXECUTION (1)"},
      {{"growing the input buffer", MFX_ERR_MEMORY_ALLOC},
       "growing the input buffer failed",
       "growing the input buffer answered MFX_ERR_MEMORY_ALLOC (-4)"},
      {{"MFXVideoDECODE_Init", static_cast<mfxStatus>(-1234)},
       MfxStatusWords(static_cast<mfxStatus>(-1234)),
       "MFXVideoDECODE_Init answered Media SDK status -1234"},
  };
  // A status the table does not know, such as -1234, still gets a detail line: the call's name
  // plus the bare number.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(c.failure.Text(), c.text);
    EXPECT_EQ(c.failure.Detail(), c.detail);
    // Every user-facing text must be free of the string "MFX" and of any digit.
    EXPECT_EQ(c.text.find("MFX"), std::string::npos);
    EXPECT_EQ(c.text.find_first_of("0123456789"), std::string::npos);
  }
}

}  // namespace
}  // namespace quarvix
