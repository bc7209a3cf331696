// The emulated H.264 decoder of a session: libavcodec behind MFXVideoDECODE_*.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "emulator.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace mfxemu {

class Decoder {
 public:
  explicit Decoder(Session& session) : session_(session) {}
  ~Decoder();

  mfxStatus Init(const mfxVideoParam& params);
  mfxStatus DecodeFrameAsync(mfxBitstream* bs, mfxFrameSurface1* work, mfxFrameSurface1** out,
                             mfxSyncPoint* point);
  mfxStatus GetVideoParam(mfxVideoParam& params) const;
  // Drops the work not yet done and lets go of every surface.
  void Close();

 private:
  struct Held {
    mfxFrameSurface1* surface;
    int64_t unit;  // the access unit decoded into it
    bool shown = false;
    int shownAfter = 0;  // pictures shown since this one was
    std::shared_ptr<Task> copy;
  };

  // Lets go of the surfaces the decoder no longer needs: shown, copied, and one picture old.
  void LetGoOfOldSurfaces();
  // Whether the access unit that starts at `nal` needs a new decoder; sets `changed` when it
  // brings another sequence header this one can follow.
  mfxStatus CheckSequence(const uint8_t* data, const std::vector<Nal>& nals, size_t first,
                          bool& changed);
  mfxStatus DecodeUnit(mfxFrameSurface1& work);
  void Collect();
  mfxStatus Show(mfxFrameSurface1** out, mfxSyncPoint* point);

  Session& session_;
  mfxVideoParam params_{};
  Sps active_;
  int initialDpb_ = 0;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> gathered_;
  bool gatheredPicture_ = false;
  bool flushed_ = false;
  std::deque<AVFrame*> ready_;
  std::deque<Held> held_;
  int64_t units_ = 0;
  uint32_t shown_ = 0;
  bool keepSurfaces_ = false;
};

}  // namespace mfxemu
