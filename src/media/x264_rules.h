// How Quarvix configures libx264: one set of rules for the software path and for every hardware
// encoder's software fallback, so a file that falls back gets the stream the software path
// writes (the same key-frame spacing, picture types and rate control).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace quarvix {

// Sets the preset, the key-frame spacing (about two seconds at `frameRate`), threading and the
// rate control's frame clock on `c`, an unopened libx264 context whose frame rate, time base,
// size and bit rate the caller sets.
void ApplyX264Rules(AVCodecContext* c, AVRational frameRate);

}  // namespace quarvix
