// Access units of a real clip, decoded by libavcodec's H.264 decoder as a hardware decoder would
// take them: one unit per packet, no parameter sets outside the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "media/ffmpeg_holders.h"
#include "mp4/check_video_file.h"
#include "mp4/extract_access_unit.h"
#include "mp4/file_reader.h"
#include "mp4/mp4_file.h"
#include "support/clip_generator.h"
#include "support/temp_dir.h"

namespace quarvix {
namespace {

// Decodes H.264 and keeps a digest and the frame index of every picture, in output order.
class DecodedPictures {
 public:
  // Without parameters the decoder learns everything from the packets.
  bool Open(const AVCodecParameters* parameters) {
    // Returns false when no H.264 decoder exists or when allocation, the parameter copy or opening
    // fails.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    frame_.reset(av_frame_alloc());
    if (!context_ || !frame_) return false;
    if (parameters && avcodec_parameters_to_context(context_.get(), parameters) < 0) return false;
    context_->thread_count = 1;
    return avcodec_open2(context_.get(), codec, nullptr) == 0;
  }
  // One packet; nullptr drains the decoder.
  bool Send(const AVPacket* packet) {
    // Every frame the decoder can give after this packet is collected before returning; a nullptr
    // packet starts draining, so delayed pictures come out too.
    if (avcodec_send_packet(context_.get(), packet) < 0) return false;
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
      Keep(*frame_);
      av_frame_unref(frame_.get());
    }
    return true;
  }

  std::vector<uint64_t> digests;
  std::vector<int> indices;

 private:
  // Hashes only the visible samples and skips each row's stride padding, so two decoders with
  // different linesizes compare equal; the luma rows are copied into one tight buffer for the
  // frame-index reader.
  void Keep(const AVFrame& frame) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the visible samples of each plane
    std::vector<uint8_t> luma;
    for (int plane = 0; plane < 3; ++plane) {
      // The chroma planes are taken at half size rounded up, a 4:2:0 layout: a 321-wide frame
      // gives 161-wide chroma rows.
      const int width = plane == 0 ? frame.width : (frame.width + 1) / 2;
      const int height = plane == 0 ? frame.height : (frame.height + 1) / 2;
      for (int y = 0; y < height; ++y) {
        // The row number is widened before it is multiplied by the linesize.
        const uint8_t* row = frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane];
        for (int x = 0; x < width; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
        if (plane == 0) luma.insert(luma.end(), row, row + width);
      }
    }
    digests.push_back(hash);
    indices.push_back(test::FrameIndexFromLuma(luma.data(), frame.width, frame.height));
  }

  CodecContextPtr context_;
  FramePtr frame_;
};

// Decodes the same clip twice, once from the container's packets with its stream parameters and
// once from the extracted access units with no parameters, and requires identical pictures in
// identical order.
TEST(ClipAccessUnits, DecodeToExactlyThePicturesOfTheFile) {
  constexpr int kFrames = 40;
  test::TempDir dir;
  const auto path = dir / "bframes.mp4";
  std::string error;
  ASSERT_TRUE(test::GenerateClip(
      path, test::ClipOptions{.frames = kFrames, .gop = 12, .bFrames = 2}, &error))
      << error;

  DecodedPictures fromFile;
  {
    AVFormatContext* opened = nullptr;
    ASSERT_EQ(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), 0);
    InputFormatPtr input(opened);
    ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(stream, 0);
    // The container's parameters give this decoder its parameter sets out of band.
    ASSERT_TRUE(fromFile.Open(input->streams[stream]->codecpar));
    PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) == 0) {
      if (packet->stream_index == stream) {
        ASSERT_TRUE(fromFile.Send(packet.get()));
      }
      av_packet_unref(packet.get());
    }
    ASSERT_TRUE(fromFile.Send(nullptr));
  }

  Mp4File mp4;
  std::string message;
  ASSERT_EQ(CheckVideoFile(mp4, path, kParseOnly, 0, message), kCheckOk) << message;
  ASSERT_EQ(mp4.FrameCount(), uint32_t{kFrames});
  FileReader reader;
  ASSERT_EQ(reader.Open(path), 0);
  DecodedPictures fromUnits;
  // With no parameters, every unit must bring the parameter sets this decoder needs.
  ASSERT_TRUE(fromUnits.Open(nullptr));
  AccessUnit unit;
  std::vector<std::string> log;
  const Log sink([&](const LogEntry& entry) { log.push_back(entry.line); });
  PacketPtr packet(av_packet_alloc());
  for (uint32_t n = 0; n < mp4.FrameCount(); ++n) {
    ASSERT_EQ(ExtractAccessUnit(mp4, reader, n, unit, sink), kUnitOk) << n;
    // av_new_packet sizes the packet to the unit and adds libavcodec's zeroed input padding.
    ASSERT_EQ(av_new_packet(packet.get(), unit.length), 0);
    std::memcpy(packet->data, unit.data.get(), static_cast<size_t>(unit.length));
    ASSERT_TRUE(fromUnits.Send(packet.get())) << n;
    av_packet_unref(packet.get());
  }
  ASSERT_TRUE(fromUnits.Send(nullptr));

  std::vector<int> everyFrame(kFrames);
  std::iota(everyFrame.begin(), everyFrame.end(), 0);
  EXPECT_EQ(fromUnits.indices, everyFrame);
  // Equal digests in the same order mean the extracted units decode to the very pictures the file
  // gives.
  EXPECT_EQ(fromUnits.digests, fromFile.digests);
  // A successful run logs nothing.
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace quarvix
