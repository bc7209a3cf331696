// The software decoder of the decode thread: decodes the video track the file check chose in
// output order into frame-pool slots, through the decoder callbacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quarvix {

struct DecoderCallbacks;
class InputFile;

// What one decoding run did.
struct DecodeReport {
  // 0 when it ran; nonzero when the file cannot be decoded or its picture does not fit a pool
  // slot.
  int code = 0;
  // It read the stream to its end (or delivered its single frame), rather than being stopped.
  bool reachedEnd = false;
  int64_t framesDelivered = 0;
  // Pictures the file's edit list leaves out: decoded, never shown, never delivered.
  int64_t framesLeftOut = 0;
  // The first reason the demuxer or the decoder gave for a packet it could not read or decode.
  std::string firstError;
};

// Frames are numbered from callbacks.firstFrame upwards in output order and delivered as I420
// of callbacks.outputWidth x outputHeight, or of the decoded size when those are 0 (limited
// range, whatever the source's format, range or bit depth).
// With callbacks.singleFrame set it announces the size (setFrameSize), seeks to the key frame
// before the first frame, decodes forward to it and delivers only that frame.
// It ends at the end of the stream, when `stopRequested` says so (asked between pictures), or
// when acquireSlot gives nothing (no one will take the picture).
// `videoTrackId` is the track to decode (0: the first video stream).
DecodeReport DecodeVideo(const std::shared_ptr<const InputFile>& input, uint32_t videoTrackId,
                         const DecoderCallbacks& callbacks,
                         const std::function<bool()>& stopRequested);

}  // namespace quarvix
