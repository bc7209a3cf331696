// Reads back a media file with libavformat/libavcodec, independently of the code under test:
// streams, timing, rotation, creation time, colour tags and the frame index of every picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarvix::test {

struct MediaInfo {
  std::string videoCodec;  // empty: no video stream
  std::string audioCodec;  // empty: no audio stream
  int width = 0;
  int height = 0;
  int aspectNum = 0;  // sample aspect ratio, 0/1 when unset
  int aspectDen = 1;
  int timeBaseNum = 0;  // of the video stream
  int timeBaseDen = 1;
  int videoPackets = 0;
  std::vector<int64_t> packetDurations;  // video, in stream time base, decode order
  double videoEnd = 0;                   // seconds: latest pts + duration
  double audioEnd = 0;
  int audioChannels = 0;
  int audioRate = 0;
  int rotation = 0;          // clockwise degrees
  std::string creationTime;  // the container's "creation_time" tag
  int colorRange = 0;        // AVColorRange of the stream
  int colorPrimaries = 0;
  int colorTransfer = 0;
  int colorSpace = 0;
  // Frame index of each decoded picture in output order (FrameIndexFromLuma), when asked for.
  std::vector<int> frameIndices;
  // Presentation time of each decoded picture in seconds, in output order.
  std::vector<double> frameTimes;
  // The coded type of each decoded picture in output order ("IPBB..."): the stream's shape.
  std::string pictureTypes;
};

// Fills `info`; with decodeFrames also decodes every picture, rescaled to scaleWidth x
// scaleHeight when those are nonzero. False with a reason in `error` on failure.
bool InspectMedia(const std::filesystem::path& path, MediaInfo& info, bool decodeFrames,
                  std::string& error, int scaleWidth = 0, int scaleHeight = 0);

// The video packets of an MP4/MOV file in decoding order, turned into Annex B pictures (as a
// hardware encoder delivers them, parameter sets before each key frame).
bool ReadAnnexBPictures(const std::filesystem::path& path,
                        std::vector<std::vector<uint8_t>>& pictures, std::string& error);

// The first picture of the video, as tightly packed 8-bit I420 of its own size.
bool FirstPicture(const std::filesystem::path& path, std::vector<uint8_t>& i420, int& width,
                  int& height, std::string& error);

// Where each packet of the first audio (or video) stream lies in the file: byte offset and
// size, in file order.
struct PacketSpan {
  int64_t offset = 0;
  int size = 0;
};
bool PacketSpans(const std::filesystem::path& path, bool audio, std::vector<PacketSpan>& spans,
                 std::string& error);

// Whether `actual` (decoded with its frames) has the stream shape of `expected`: the same picture
// types, the same source frames at the same times (to a millisecond), and its sound ending where
// the expected one does (to 50 ms).
::testing::AssertionResult SameStreamShape(const MediaInfo& expected, const MediaInfo& actual);

}  // namespace quarvix::test
