/*
 * Wraps one NVENC session. OpenSession loads the driver and keeps session_, which every later call
 * passes, so it must come first. Initialize comes next: it checks for H.264, reads the GPU limits,
 * bounds the B-frame count and builds config_ from the default preset into params_. The buffer,
 * event, encode and lock calls are thin wrappers that stamp each structure's version and return
 * NVENC's status unchanged. params_ points at config_ inside the same object, which is one reason
 * copying is deleted.
 */
#include "nvidia/nvenc_api.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "nvidia/nvidia_status.h"

namespace quarvix {
namespace {

bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// NVENC's default preset. The headers of API 11 mark the preset GUIDs of before API 10
// deprecated, in favour of P1..P7 with a tuning; the drivers of that API still take it.
GUID DefaultPreset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return NV_ENC_PRESET_DEFAULT_GUID;
#pragma GCC diagnostic pop
}

}  // namespace

NvencApi::~NvencApi() {
  if (session_) driver_.functions().nvEncDestroyEncoder(session_);
}

NVENCSTATUS NvencApi::OpenSession(const std::string& library, CUcontext context) {
  // The library failure is carried in NVENCSTATUS, so callers handle a single status type.
  if (driver_.Load(library) != 0) return static_cast<NVENCSTATUS>(kNvencUnavailable);
  void* session = nullptr;
  const auto status = static_cast<NVENCSTATUS>(driver_.OpenCudaSession(context, &session));
  // A session that failed to open may still hold what the driver gave it; it is destroyed too.
  session_ = session;
  return status;
}

// Queries always ask about H.264. value is zeroed first, so a failed query leaves 0.
NVENCSTATUS NvencApi::Caps(NV_ENC_CAPS which, int& value) {
  NV_ENC_CAPS_PARAM caps{};
  caps.version = NV_ENC_CAPS_PARAM_VER;
  caps.capsToQuery = which;
  value = 0;
  return driver_.functions().nvEncGetEncodeCaps(session_, NV_ENC_CODEC_H264_GUID, &caps, &value);
}

NVENCSTATUS NvencApi::Initialize(const EncodeSettings& settings, int bFrames, std::string& why) {
  const NV_ENCODE_API_FUNCTION_LIST& f = driver_.functions();
  uint32_t count = 0;
  // The driver is asked for the count first, then for the list of that length.
  NVENCSTATUS status = f.nvEncGetEncodeGUIDCount(session_, &count);
  if (status != NV_ENC_SUCCESS) {
    why = NvencCallFailed(log_, "nvEncGetEncodeGUIDCount", status);
    return status;
  }
  std::vector<GUID> codecs(count);
  uint32_t filled = 0;
  status = f.nvEncGetEncodeGUIDs(session_, codecs.data(), count, &filled);
  if (status != NV_ENC_SUCCESS) {
    why = NvencCallFailed(log_, "nvEncGetEncodeGUIDs", status);
    return status;
  }
  // The driver may fill fewer entries than it counted; only the filled ones are searched.
  codecs.resize(std::min(count, filled));
  if (std::none_of(codecs.begin(), codecs.end(),
                   [](const GUID& g) { return SameGuid(g, NV_ENC_CODEC_H264_GUID); })) {
    why = "the GPU does not encode H.264";
    return NV_ENC_ERR_UNSUPPORTED_PARAM;
  }
  int maxWidth = 0, maxHeight = 0, maxBFrames = 0, async = 0;
  // The chain stops at the first failing query, and status keeps that query's code for the
  // message.
  if ((status = Caps(NV_ENC_CAPS_WIDTH_MAX, maxWidth)) != NV_ENC_SUCCESS ||
      (status = Caps(NV_ENC_CAPS_HEIGHT_MAX, maxHeight)) != NV_ENC_SUCCESS ||
      (status = Caps(NV_ENC_CAPS_NUM_MAX_BFRAMES, maxBFrames)) != NV_ENC_SUCCESS ||
      (status = Caps(NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT, async)) != NV_ENC_SUCCESS) {
    why = NvencCallFailed(log_, "nvEncGetEncodeCaps", status);
    return status;
  }
  if (settings.width > static_cast<uint32_t>(maxWidth) ||
      settings.height > static_cast<uint32_t>(maxHeight)) {
    why = std::to_string(settings.width) + " x " + std::to_string(settings.height) +
          " is larger than the GPU encodes (" + std::to_string(maxWidth) + " x " +
          std::to_string(maxHeight) + ")";
    return NV_ENC_ERR_UNSUPPORTED_PARAM;
  }
  // B-frames only within a GOP: the P interval may not pass the IDR period.
  bFrames_ = std::clamp(bFrames, 0, std::max(maxBFrames, 0));
  // For example, bFrames 3 with maxBFrames 4 and gopLength 2 gives clamp 3, then min(3, 1) = 1, so
  // frameIntervalP becomes 2.
  bFrames_ = std::min<int>(bFrames_, static_cast<int>(settings.gopLength) - 1);
  // A gopLength of 0 makes the bound -1; it is raised to 0, so the P interval stays 1.
  bFrames_ = std::max(bFrames_, 0);
  async_ = async != 0;

  // The same preset is used to read the preset config and as params_.presetGUID, so both describe
  // one preset.
  const GUID preset = DefaultPreset();
  NV_ENC_PRESET_CONFIG presetConfig{};
  presetConfig.version = NV_ENC_PRESET_CONFIG_VER;
  // Both the outer and the nested structure carry their own version, and the driver checks each.
  presetConfig.presetCfg.version = NV_ENC_CONFIG_VER;
  status = f.nvEncGetEncodePresetConfig(session_, NV_ENC_CODEC_H264_GUID, preset, &presetConfig);
  if (status != NV_ENC_SUCCESS) {
    why = NvencCallFailed(log_, "nvEncGetEncodePresetConfig", status);
    return status;
  }
  // The preset's values are the base; only the fields set below are overridden.
  config_ = presetConfig.presetCfg;
  config_.version = NV_ENC_CONFIG_VER;
  config_.gopLength = settings.gopLength;
  // The P interval counts the B-frames plus the P itself: 2 B-frames give 3.
  config_.frameIntervalP = bFrames_ + 1;
  config_.frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
  config_.mvPrecision = NV_ENC_MV_PRECISION_QUARTER_PEL;
  NV_ENC_RC_PARAMS& rc = config_.rcParams;
  rc.rateControlMode = NV_ENC_PARAMS_RC_CBR;
  rc.constQP = {28, 28, 28};
  if (settings.bitrate > 0) {
    // Rates above 32 bits are clamped; for example, 5000000000 becomes 4294967295. With no bit
    // rate, the preset's rate values stay.
    rc.averageBitRate = static_cast<uint32_t>(std::min<int64_t>(settings.bitrate, UINT32_MAX));
    // Maximum bit rate and VBV size are left to the driver.
    rc.maxBitRate = 0;
    rc.vbvBufferSize = 0;
    rc.vbvInitialDelay = 0;
  }
  NV_ENC_CONFIG_H264& h264 = config_.encodeCodecConfig.h264Config;
  // In H.264, chroma_format_idc 1 means 4:2:0, which matches the NV12 input buffers.
  h264.chromaFormatIDC = 1;
  h264.idrPeriod = settings.gopLength;
  NV_ENC_CONFIG_H264_VUI_PARAMETERS& vui = h264.h264VUIParameters;
  vui.videoSignalTypePresentFlag = 1;
  vui.videoFormat = 5;  // unspecified
  // A flag of 0 marks limited-range samples. The colour fields below pass the settings' codes
  // through unchanged.
  vui.videoFullRangeFlag = 0;
  vui.colourDescriptionPresentFlag = 1;
  vui.colourPrimaries = static_cast<uint32_t>(settings.colorPrimaries);
  vui.transferCharacteristics = static_cast<uint32_t>(settings.colorTransfer);
  vui.colourMatrix = static_cast<uint32_t>(settings.colorMatrix);

  // Reset so that a second Initialize starts from zeroed parameters.
  params_ = {};
  params_.version = NV_ENC_INITIALIZE_PARAMS_VER;
  params_.encodeGUID = NV_ENC_CODEC_H264_GUID;
  params_.presetGUID = preset;
  params_.encodeWidth = settings.width;
  params_.encodeHeight = settings.height;
  params_.darWidth = settings.darWidth;
  params_.darHeight = settings.darHeight;
  params_.frameRateNum = settings.rateNumerator;
  params_.frameRateDen = settings.rateDenominator;
  params_.enableEncodeAsync = async_ ? 1 : 0;
  // NVENC chooses the picture types itself, according to the GOP and P interval above.
  params_.enablePTD = 1;
  // This points at the member config_, which must stay alive and in place for as long as the
  // encoder uses params_.
  params_.encodeConfig = &config_;
  // The maximum size equals the encode size.
  params_.maxEncodeWidth = settings.width;
  params_.maxEncodeHeight = settings.height;
  status = f.nvEncInitializeEncoder(session_, &params_);
  if (status != NV_ENC_SUCCESS) {
    why = NvencCallFailed(log_, "nvEncInitializeEncoder", status);
    return status;
  }
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NvencApi::CreateInputBuffer(uint32_t width, uint32_t height, NV_ENC_INPUT_PTR& buffer) {
  NV_ENC_CREATE_INPUT_BUFFER create{};
  create.version = NV_ENC_CREATE_INPUT_BUFFER_VER;
  create.width = width;
  create.height = height;
  create.bufferFmt = NV_ENC_BUFFER_FORMAT_NV12;
  const NVENCSTATUS status = driver_.functions().nvEncCreateInputBuffer(session_, &create);
  // On failure the handle comes back null rather than left as it was.
  buffer = status == NV_ENC_SUCCESS ? create.inputBuffer : nullptr;
  return status;
}

NVENCSTATUS NvencApi::DestroyInputBuffer(NV_ENC_INPUT_PTR buffer) {
  return driver_.functions().nvEncDestroyInputBuffer(session_, buffer);
}

NVENCSTATUS NvencApi::CreateBitstreamBuffer(NV_ENC_OUTPUT_PTR& buffer) {
  // The size field is deprecated since API 10: the driver sizes the buffer itself.
  NV_ENC_CREATE_BITSTREAM_BUFFER create{};
  create.version = NV_ENC_CREATE_BITSTREAM_BUFFER_VER;
  const NVENCSTATUS status = driver_.functions().nvEncCreateBitstreamBuffer(session_, &create);
  buffer = status == NV_ENC_SUCCESS ? create.bitstreamBuffer : nullptr;
  return status;
}

NVENCSTATUS NvencApi::DestroyBitstreamBuffer(NV_ENC_OUTPUT_PTR buffer) {
  return driver_.functions().nvEncDestroyBitstreamBuffer(session_, buffer);
}

// Completion events are registered with the session; they are used when Initialize chose the
// asynchronous mode.
NVENCSTATUS NvencApi::RegisterAsyncEvent(void* event) {
  NV_ENC_EVENT_PARAMS params{};
  params.version = NV_ENC_EVENT_PARAMS_VER;
  params.completionEvent = event;
  return driver_.functions().nvEncRegisterAsyncEvent(session_, &params);
}

NVENCSTATUS NvencApi::UnregisterAsyncEvent(void* event) {
  NV_ENC_EVENT_PARAMS params{};
  params.version = NV_ENC_EVENT_PARAMS_VER;
  params.completionEvent = event;
  return driver_.functions().nvEncUnregisterAsyncEvent(session_, &params);
}

NVENCSTATUS NvencApi::LockInputBuffer(NV_ENC_INPUT_PTR buffer, void*& data, uint32_t& pitch) {
  NV_ENC_LOCK_INPUT_BUFFER lock{};
  lock.version = NV_ENC_LOCK_INPUT_BUFFER_VER;
  lock.inputBuffer = buffer;
  const NVENCSTATUS status = driver_.functions().nvEncLockInputBuffer(session_, &lock);
  // A failed lock yields a null pointer and a pitch of 0.
  data = status == NV_ENC_SUCCESS ? lock.bufferDataPtr : nullptr;
  pitch = status == NV_ENC_SUCCESS ? lock.pitch : 0;
  return status;
}

NVENCSTATUS NvencApi::UnlockInputBuffer(NV_ENC_INPUT_PTR buffer) {
  return driver_.functions().nvEncUnlockInputBuffer(session_, buffer);
}

NVENCSTATUS NvencApi::EncodePicture(NV_ENC_PIC_PARAMS& picture) {
  // The version is stamped here, so callers only fill in the picture fields.
  picture.version = NV_ENC_PIC_PARAMS_VER;
  return driver_.functions().nvEncEncodePicture(session_, &picture);
}

// The end-of-stream picture carries no input buffer; in asynchronous mode the event signals when
// the flush is done.
NVENCSTATUS NvencApi::EncodeEndOfStream(void* event) {
  NV_ENC_PIC_PARAMS picture{};
  picture.version = NV_ENC_PIC_PARAMS_VER;
  picture.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
  picture.completionEvent = event;
  return driver_.functions().nvEncEncodePicture(session_, &picture);
}

NVENCSTATUS NvencApi::LockBitstream(NV_ENC_LOCK_BITSTREAM& lock) {
  lock.version = NV_ENC_LOCK_BITSTREAM_VER;
  return driver_.functions().nvEncLockBitstream(session_, &lock);
}

NVENCSTATUS NvencApi::UnlockBitstream(NV_ENC_OUTPUT_PTR buffer) {
  return driver_.functions().nvEncUnlockBitstream(session_, buffer);
}

}  // namespace quarvix
