// Turns decoded pictures of any planar or packed YUV/RGB format, range and bit depth into the
// pool's picture format: 8-bit limited-range I420 of a fixed size without row padding.
#pragma once

#include <cstdint>

#include "media/ffmpeg_holders.h"

namespace quarvix {

class I420Converter {
 public:
  I420Converter(int width, int height) : width_(width), height_(height) {}

  // Writes the picture into `out`, which holds I420Size(width, height) bytes. False when the
  // picture cannot be converted (the buffer may then hold part of it).
  bool Convert(const AVFrame& frame, uint8_t* out);

 private:
  bool Scale(const AVFrame& frame);

  int width_;
  int height_;
  // What the scaler was set up for.
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  AVPixelFormat sourceFormat_ = AV_PIX_FMT_NONE;
  bool sourceFullRange_ = false;
  SwsPtr sws_;
  FramePtr scratch_;
};

}  // namespace quarvix
