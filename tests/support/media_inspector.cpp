/*
 * Reads back the media files tests write, using FFmpeg. InspectMedia opens a file and records its
 * container and stream facts in a MediaInfo; when asked, it also decodes every video frame through
 * FrameReader to recover each frame's drawn index, its time and its picture type.
 * ReadAnnexBPictures, PacketSpans and FirstPicture each open the file again for a narrower check:
 * the H.264 samples in start-code form, where video or audio packets sit in the file, and the
 * first decoded picture as packed I420. SameStreamShape compares two MediaInfo results within set
 * tolerances. The deleters let unique_ptr release each FFmpeg object on every early return.
 */
#include "support/media_inspector.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "support/clip_generator.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace quarvix::test {
namespace {

// The FFmpeg close and free calls take a pointer to the pointer, so each deleter passes the
// address of its own copy.
struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BsfFree {
  void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Decodes one video stream and, for each frame it puts out, appends to MediaInfo the index drawn
// in the picture, the time and the picture type. Open must succeed before Send. A scale size of 0
// keeps the frame's own width or height.
class FrameReader {
 public:
  FrameReader(int scaleWidth, int scaleHeight)
      : scaleWidth_(scaleWidth), scaleHeight_(scaleHeight) {}

  bool Open(const AVStream* stream, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // If no decoder is found, codec_ stays empty and the check below reports it.
    codec_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec_.get(), codec, nullptr) < 0) {
      error = "cannot open the video decoder";
      return false;
    }
    frame_.reset(av_frame_alloc());
    timeBase_ = stream->time_base;
    return true;
  }

  // Feeds one packet and drains every frame the decoder has ready, so frames are recorded in
  // output order, not packet order. A null packet flushes the decoder so the frames it still holds
  // come out. Returns false only when the decoder rejects the packet.
  bool Send(const AVPacket* packet, MediaInfo& info) {
    if (avcodec_send_packet(codec_.get(), packet) < 0) return false;
    while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
      info.frameIndices.push_back(IndexOf(frame_.get()));
      // Example: pts 1024 in a 1/12800 time base gives 0.08 s. A frame without pts is recorded as
      // -1.
      info.frameTimes.push_back(frame_->pts == AV_NOPTS_VALUE
                                    ? -1.0
                                    : static_cast<double>(frame_->pts) * av_q2d(timeBase_));
      info.pictureTypes += av_get_picture_type_char(frame_->pict_type);
      av_frame_unref(frame_.get());
    }
    return true;
  }

 private:
  // Converts any decoded pixel format to tightly packed yuv420p at the scale size, then reads the
  // luma pattern. Returns -2 when no scaler can be made, apart from the -1 that FrameIndexFromLuma
  // gives for an unreadable pattern.
  int IndexOf(const AVFrame* frame) {
    const int w = scaleWidth_ ? scaleWidth_ : frame->width;
    const int h = scaleHeight_ ? scaleHeight_ : frame->height;
    // sws_getCachedContext may free the context it is given and return another one, so ownership
    // is released to it and the result is taken back.
    sws_.reset(sws_getCachedContext(sws_.release(), frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), w, h,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws_) return -2;
    // For 320x240 this is 76800 luma bytes plus two 19200-byte chroma planes, 115200 in all, plus
    // 64 bytes of slack for the scaler.
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3 / 2 + 64);
    uint8_t* planes[4] = {picture.data(), picture.data() + w * h,
                          picture.data() + w * h + (w / 2) * (h / 2), nullptr};
    int strides[4] = {w, w / 2, w / 2, 0};
    sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return FrameIndexFromLuma(picture.data(), w, h);
  }

  int scaleWidth_;
  int scaleHeight_;
  AVRational timeBase_{1, 1};
  std::unique_ptr<AVCodecContext, CodecFree> codec_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<SwsContext, SwsFree> sws_;
};

double Seconds(int64_t t, AVRational base) {
  return static_cast<double>(t) * av_q2d(base);
}

}  // namespace

bool InspectMedia(const std::filesystem::path& path, MediaInfo& info, bool decodeFrames,
                  std::string& error, int scaleWidth, int scaleHeight) {
  // Resets every field, so nothing is left over from an earlier call with the same object.
  info = MediaInfo{};
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path.string();
    return false;
  }
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) {
    error = "no stream info";
    return false;
  }
  if (const AVDictionaryEntry* e = av_dict_get(input->metadata, "creation_time", nullptr, 0))
    info.creationTime = e->value;

  // A missing stream gives a negative index, which no packet's stream_index matches in the loop
  // below.
  const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // The reader is built even when frames are not decoded. Send is only called when decodeFrames is
  // set.
  FrameReader reader(scaleWidth, scaleHeight);
  if (videoIndex >= 0) {
    const AVStream* st = input->streams[videoIndex];
    const AVCodecParameters* par = st->codecpar;
    info.videoCodec = avcodec_get_name(par->codec_id);
    info.width = par->width;
    info.height = par->height;
    info.aspectNum = par->sample_aspect_ratio.num;
    info.aspectDen = par->sample_aspect_ratio.den;
    info.timeBaseNum = st->time_base.num;
    info.timeBaseDen = st->time_base.den;
    info.colorRange = par->color_range;
    info.colorPrimaries = par->color_primaries;
    info.colorTransfer = par->color_trc;
    info.colorSpace = par->color_space;
    if (const uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
      const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
      // av_display_rotation_get gives degrees counterclockwise. Negating turns them clockwise and
      // the double modulo brings them into 0..359. Example: ccw 90 becomes -90, then -90 % 360 +
      // 360 = 270.
      info.rotation = ((static_cast<int>(std::lround(-ccw)) % 360) + 360) % 360;
    }
    // The decoder is opened only for a video stream and only when decodeFrames is set. A clip
    // without video decodes no frames.
    if (decodeFrames && !reader.Open(st, error)) return false;
  }
  if (audioIndex >= 0) {
    const AVCodecParameters* par = input->streams[audioIndex]->codecpar;
    info.audioCodec = avcodec_get_name(par->codec_id);
    info.audioChannels = par->ch_layout.nb_channels;
    info.audioRate = par->sample_rate;
  }

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* st = input->streams[packet->stream_index];
    // The end of a packet is pts plus duration, in seconds. Example: pts 512 and duration 512 in a
    // 1/12800 base end at 0.08 s. Taking the maximum gives the stream end even though packets come
    // in decode order.
    const double end = Seconds(packet->pts + packet->duration, st->time_base);
    if (packet->stream_index == videoIndex) {
      ++info.videoPackets;
      // Durations stay in the stream's time base units, in demux order.
      info.packetDurations.push_back(packet->duration);
      info.videoEnd = std::max(info.videoEnd, end);
      if (decodeFrames && !reader.Send(packet.get(), info)) {
        error = "video decode failed";
        return false;
      }
    } else if (packet->stream_index == audioIndex) {
      info.audioEnd = std::max(info.audioEnd, end);
    }
    av_packet_unref(packet.get());
  }
  // Flushes the decoder so delayed frames are recorded. Its result is not checked.
  if (decodeFrames) reader.Send(nullptr, info);
  return true;
}

// Passes every video packet through h264_mp4toannexb, which turns length-prefixed samples into
// start-code form. Each packet the filter puts out becomes one entry in pictures.
bool ReadAnnexBPictures(const std::filesystem::path& path,
                        std::vector<std::vector<uint8_t>>& pictures, std::string& error) {
  pictures.clear();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path.string();
    return false;
  }
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
  AVBSFContext* rawBsf = nullptr;
  if (videoIndex < 0 || !filter || av_bsf_alloc(filter, &rawBsf) < 0) {
    error = "no video or no Annex B filter";
    return false;
  }
  std::unique_ptr<AVBSFContext, BsfFree> bsf(rawBsf);
  // The filter needs the stream's parameters, including its extradata, before av_bsf_init.
  avcodec_parameters_copy(bsf->par_in, input->streams[videoIndex]->codecpar);
  bsf->time_base_in = input->streams[videoIndex]->time_base;
  if (av_bsf_init(bsf.get()) < 0) {
    error = "Annex B filter failed";
    return false;
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  // Drains every packet the filter has ready. It reuses the read packet, which has already been
  // handed to the filter and is unreferenced after each copy.
  auto collect = [&] {
    while (av_bsf_receive_packet(bsf.get(), packet.get()) == 0) {
      pictures.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == videoIndex) {
      if (av_bsf_send_packet(bsf.get(), packet.get()) < 0) {
        error = "Annex B filter rejected a packet";
        return false;
      }
      collect();
    }
    av_packet_unref(packet.get());
  }
  // A null packet signals end of stream, so the filter puts out any packet it still holds.
  av_bsf_send_packet(bsf.get(), nullptr);
  collect();
  return true;
}

// Records the byte offset and size of each packet of the best audio or video stream, in demux
// order. pos is -1 where the demuxer does not know it.
bool PacketSpans(const std::filesystem::path& path, bool audio, std::vector<PacketSpan>& spans,
                 std::string& error) {
  spans.clear();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path.string();
    return false;
  }
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  const int index = av_find_best_stream(
      input.get(), audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = "no such stream";
    return false;
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) spans.push_back({packet->pos, packet->size});
    av_packet_unref(packet.get());
  }
  return true;
}

bool FirstPicture(const std::filesystem::path& path, std::vector<uint8_t>& i420, int& width,
                  int& height, std::string& error) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    error = "cannot open " + path.string();
    return false;
  }
  std::unique_ptr<AVFormatContext, InputClose> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) {
    error = "no stream info";
    return false;
  }
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    error = "no video";
    return false;
  }
  const AVStream* stream = input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  std::unique_ptr<AVCodecContext, CodecFree> decoder(codec ? avcodec_alloc_context3(codec)
                                                           : nullptr);
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    error = "cannot open the video decoder";
    return false;
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  bool got = false;
  // Stops at the first frame the decoder gives. A receive is tried after every packet, including
  // packets of other streams.
  while (!got && av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
  }
  // The decoder may hold its first picture until it is flushed.
  if (!got) {
    avcodec_send_packet(decoder.get(), nullptr);
    got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
  }
  if (!got) {
    error = "no picture decoded";
    return false;
  }
  width = frame->width;
  height = frame->height;
  // Chroma sizes round up. Example: width 321 gives cw 161.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  i420.assign(size_t(width) * height + 2 * size_t(cw) * ch, 0);
  std::unique_ptr<SwsContext, SwsFree> sws(
      sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                     AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
  // The scaler may write past a row's end: through padded rows, then packed.
  std::unique_ptr<AVFrame, FrameFree> packed(av_frame_alloc());
  packed->format = AV_PIX_FMT_YUV420P;
  packed->width = width;
  packed->height = height;
  if (!sws || av_frame_get_buffer(packed.get(), 0) < 0) {
    error = "cannot convert the picture";
    return false;
  }
  sws_scale(sws.get(), frame->data, frame->linesize, 0, height, packed->data, packed->linesize);
  uint8_t* out = i420.data();
  // Copies row by row without the linesize padding, so i420 holds the Y, U and V planes back to
  // back.
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? width : cw, h = plane == 0 ? height : ch;
    for (int row = 0; row < h; ++row, out += w)
      std::copy_n(packed->data[plane] + size_t(row) * packed->linesize[plane], w, out);
  }
  return true;
}

::testing::AssertionResult SameStreamShape(const MediaInfo& expected, const MediaInfo& actual) {
  // Compares in this order: picture types, source frame indices, frame count, each frame time
  // within 1 ms, and the audio end within 50 ms. Dimensions and packet counts are not compared.
  if (actual.pictureTypes != expected.pictureTypes)
    return ::testing::AssertionFailure()
           << "picture types " << actual.pictureTypes << ", expected " << expected.pictureTypes;
  if (actual.frameIndices != expected.frameIndices)
    return ::testing::AssertionFailure() << "other source frames";
  if (actual.frameTimes.size() != expected.frameTimes.size())
    return ::testing::AssertionFailure()
           << actual.frameTimes.size() << " frame times, expected " << expected.frameTimes.size();
  for (size_t i = 0; i < expected.frameTimes.size(); ++i)
    if (std::abs(actual.frameTimes[i] - expected.frameTimes[i]) > 0.001)
      return ::testing::AssertionFailure() << "frame " << i << " at " << actual.frameTimes[i]
                                           << " s, expected " << expected.frameTimes[i] << " s";
  if (std::abs(actual.audioEnd - expected.audioEnd) > 0.05)
    return ::testing::AssertionFailure()
           << "sound ends at " << actual.audioEnd << " s, expected " << expected.audioEnd << " s";
  return ::testing::AssertionSuccess();
}

}  // namespace quarvix::test
