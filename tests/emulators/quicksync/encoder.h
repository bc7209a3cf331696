// The emulated H.264 encoder of a session: libx264 (through libavcodec) behind
// MFXVideoENCODE_*.
#pragma once

#include "emulator.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mfxemu {

class Encoder {
 public:
  explicit Encoder(Session& session) : session_(session) {}
  ~Encoder();

  // `params` were checked and corrected already.
  mfxStatus Init(const mfxVideoParam& params);
  mfxStatus EncodeFrameAsync(mfxFrameSurface1* surface, mfxBitstream* bs, mfxSyncPoint* point);
  mfxStatus GetVideoParam(mfxVideoParam& params) const;
  void Close();

 private:
  // What one picture may take at most, in bytes.
  uint64_t BufferBytes() const;

  Session& session_;
  mfxVideoParam params_{};
  uint32_t bufferSizeInKB_ = 0;
  AVCodecContext* codec_ = nullptr;
  int pictures_ = 0;
  // From the no-surface fault on, the encoder lets go of no surface before it closes.
  std::vector<mfxFrameSurface1*> kept_;
  std::shared_ptr<std::atomic<bool>> keepSurfaces_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::mutex> keptMutex_ = std::make_shared<std::mutex>();
};

// Checks encoder parameters as MFXVideoENCODE_Query does: an error for what cannot be done,
// MFX_WRN_INCOMPATIBLE_VIDEO_PARAM (with `out` corrected) for what is done otherwise.
mfxStatus CheckEncodeParams(const mfxVideoParam& in, mfxVideoParam& out);

}  // namespace mfxemu
