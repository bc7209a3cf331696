/*
 * Turns a stamp job into Media SDK encoder settings: EncodeParamsFor gathers the output format and
 * the source's profile, level and GOP length into EncodeParams, fitted to the SDK's 16-bit fields,
 * and EncoderVideoParam and EncoderSignalInfo build from that the encoder's parameters and colour
 * description.
 */
#include "quicksync/encode_params.h"

#include <algorithm>

#include "media/output_format.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

constexpr uint32_t kMaxField = 65535;

// 1080 gives 1088; 1920 stays.
uint16_t Align16(uint32_t value) {
  return static_cast<uint16_t>((value + 15) & ~15u);
}

// The profiles an 8-bit 4:2:0 encoder makes; any other source profile (High 10, 4:2:2, ...)
// asks for more than the stamped frames hold, so the output is High.
uint16_t OutputProfile(uint16_t sourceProfile) {
  switch (sourceProfile) {
    case MFX_PROFILE_AVC_BASELINE:
    case MFX_PROFILE_AVC_MAIN:
    case MFX_PROFILE_AVC_HIGH:
      return sourceProfile;
    default:
      return MFX_PROFILE_AVC_HIGH;
  }
}

}  // namespace

// Divides out common factors of 5 and 3, then halves both until each fits 16 bits, the denominator
// never below 1: 90000/3600 becomes 720/144, then 80/16. The denominator > 0 test stops a zero
// denominator looping, as 0 % 5 is 0.
void ReduceFrameRate(uint32_t numerator, uint32_t denominator, uint16_t& outNumerator,
                     uint16_t& outDenominator) {
  while (numerator % 5 == 0 && denominator % 5 == 0 && denominator > 0) {
    numerator /= 5;
    denominator /= 5;
  }
  while (numerator % 3 == 0 && denominator % 3 == 0 && denominator > 0) {
    numerator /= 3;
    denominator /= 3;
  }
  while (numerator > kMaxField || denominator > kMaxField) {
    numerator >>= 1;
    denominator = std::max<uint32_t>(denominator >> 1, 1);
  }
  outNumerator = static_cast<uint16_t>(numerator);
  outDenominator = static_cast<uint16_t>(denominator);
}

bool EncodeParamsFor(const StampJob& job, EncodeParams& out) {
  OutputFormat format;
  if (!DescribeOutput(job, format) || format.width <= 0 || format.height <= 0 ||
      format.frameRate.num <= 0 || format.frameRate.den <= 0)
    return false;
  out = {};
  out.width = static_cast<uint32_t>(format.width);
  out.height = static_cast<uint32_t>(format.height);
  ReduceFrameRate(static_cast<uint32_t>(format.frameRate.num),
                  static_cast<uint32_t>(format.frameRate.den), out.frameRateN, out.frameRateD);
  // Halving can reach a numerator of 0: 1/200000 becomes 0/50000, and the job is refused.
  if (out.frameRateN == 0) return false;
  AVRational aspect = format.pixelAspect;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = {1, 1};
  av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, kMaxField);
  out.aspectW = static_cast<uint16_t>(aspect.num);
  out.aspectH = static_cast<uint16_t>(aspect.den);
  const Mp4File& mp4 = job.state->mp4;
  out.profile = mp4.profile;
  out.level = mp4.level;
  out.gopSize = static_cast<uint16_t>(std::clamp<uint32_t>(mp4.gopLength, 1, kMaxField));
  // Bits per second to whole kbps, at least 1: 8,000,000 gives 8000, 500 gives 1.
  out.targetKbps = static_cast<uint32_t>(std::max(job.bitrate, 1000) / 1000);
  // FFmpeg's colour enums use the H.264 colour-description code points, so the values pass
  // unchanged.
  out.colourPrimaries = static_cast<uint16_t>(format.primaries);
  out.transferCharacteristics = static_cast<uint16_t>(format.transfer);
  out.matrixCoefficients = static_cast<uint16_t>(format.colorSpace);
  return true;
}

mfxVideoParam EncoderVideoParam(const EncodeParams& params, uint16_t asyncDepth) {
  mfxVideoParam par{};
  mfxInfoMFX& mfx = par.mfx;
  mfx.CodecId = MFX_CODEC_AVC;
  mfx.CodecProfile = OutputProfile(params.profile);
  mfx.CodecLevel = params.level;
  mfx.TargetUsage = MFX_TARGETUSAGE_BALANCED;
  mfx.GopPicSize = params.gopSize;
  // Pictures come out in the order they go in, so picture k is stamped frame k.
  mfx.GopRefDist = 1;
  mfx.GopOptFlag = MFX_GOP_STRICT;
  mfx.IdrInterval = 0;
  mfx.RateControlMethod = MFX_RATECONTROL_CBR;
  // The buffer and its initial fullness are the runtime's choice: a small initial delay would
  // starve the first pictures, where the stamp has to be readable too.
  const uint32_t multiplier = (params.targetKbps + kMaxField - 1) / kMaxField;
  mfx.BRCParamMultiplier = static_cast<mfxU16>(multiplier > 1 ? multiplier : 0);
  mfx.TargetKbps = static_cast<mfxU16>(params.targetKbps / std::max<uint32_t>(multiplier, 1));
  mfx.MaxKbps = mfx.TargetKbps;
  mfx.EncodedOrder = 0;
  mfxFrameInfo& info = mfx.FrameInfo;
  info.FourCC = MFX_FOURCC_NV12;
  info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
  info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
  // 1920x1080 becomes a 1920x1088 surface cropped to 1080 rows.
  info.Width = Align16(params.width);
  info.Height = Align16(params.height);
  info.CropX = 0;
  info.CropY = 0;
  info.CropW = static_cast<mfxU16>(params.width);
  info.CropH = static_cast<mfxU16>(params.height);
  info.FrameRateExtN = params.frameRateN;
  info.FrameRateExtD = params.frameRateD;
  info.AspectRatioW = params.aspectW;
  info.AspectRatioH = params.aspectH;
  par.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
  par.AsyncDepth = asyncDepth;
  return par;
}

mfxExtVideoSignalInfo EncoderSignalInfo(const EncodeParams& params) {
  mfxExtVideoSignalInfo signal{};
  signal.Header.BufferId = MFX_EXTBUFF_VIDEO_SIGNAL_INFO;
  signal.Header.BufferSz = sizeof(signal);
  signal.VideoFormat = 5;  // unspecified
  signal.VideoFullRange = 0;
  // 2 is each colour field's unspecified code point; the description is sent only when a field
  // differs: 1, 1, 1 is sent, 2, 2, 2 left out.
  constexpr uint16_t kUnspecified = 2;
  signal.ColourDescriptionPresent = params.colourPrimaries != kUnspecified ||
                                    params.transferCharacteristics != kUnspecified ||
                                    params.matrixCoefficients != kUnspecified;
  signal.ColourPrimaries = params.colourPrimaries;
  signal.TransferCharacteristics = params.transferCharacteristics;
  signal.MatrixCoefficients = params.matrixCoefficients;
  return signal;
}

}  // namespace quarvix
