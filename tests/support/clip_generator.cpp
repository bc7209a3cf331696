/*
 * Generates synthetic test clips with libavformat and libx264, optionally with an AAC tone, and
 * reads a frame's index back from its pixels. DrawFrame paints each frame's index as a band of
 * black and white blocks, and FrameIndexFromLuma decodes that band. A test can thus tell which
 * source frame a decoded picture came from. ClipWriter runs in a fixed order: Open creates the
 * container and streams and writes the header, then Write encodes video frame by frame while
 * topping up audio, flushes both encoders and writes the trailer. SharedClip makes each distinct
 * recipe once in a shared folder under a hashed name and hands out hard links to it.
 */
#include "support/clip_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "media/ffmpeg_holders.h"

namespace quarvix::test {
namespace {

// The index band: 16 blocks across the full width in rows [0.70 H, 0.85 H). Block 0 is always
// white and block 15 always black, so a picture without the pattern reads as -1; blocks 1..14
// carry the index, most significant bit first.
constexpr int kBlocks = 16;
// Blocks 1..14 hold 14 bits, so indices 0..16383 are encoded; higher bits of a larger index are
// dropped.
constexpr int kIndexBits = 14;

// For height 240 the band covers rows 168 to 203.
int BandTop(int height) {
  return height * 70 / 100;
}
int BandBottom(int height) {
  return height * 85 / 100;
}

// Block b carries bit (14 - b). For index 5, block 14 is white (bit 0), block 13 black and block
// 12 white.
bool BlockIsWhite(int index, int block) {
  if (block == 0) return true;
  if (block == kBlocks - 1) return false;
  return ((index >> (kIndexBits - block)) & 1) != 0;
}

// The generator opens its file through libavformat, so its output context closes the file too.
struct OutputFree {
  // The AVIO handle is closed only when the format writes to a file, before the context itself is
  // freed.
  void operator()(AVFormatContext* f) const {
    if (f->pb && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Writes one component value given on the 8-bit scale into a plane of any depth up to 16.
void PutSample(AVFrame* frame, int plane, int depth, int x, int y, int value8) {
  // Deeper planes hold 16-bit samples in native byte order, scaled by shifting: 235 at depth 10
  // becomes 940.
  uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
  if (depth > 8) {
    const uint16_t v = static_cast<uint16_t>(value8 << (depth - 8));
    std::memcpy(row + 2 * x, &v, sizeof(v));
  } else {
    row[x] = static_cast<uint8_t>(value8);
  }
}

void DrawFrame(AVFrame* frame, const AVPixFmtDescriptor* desc, bool fullRange, int index) {
  const int width = frame->width;
  const int height = frame->height;
  const int depth = desc->comp[0].depth;
  // Limited range uses 16 and 235 for black and white; full range uses 0 and 255.
  const int black = fullRange ? 0 : 16;
  const int white = fullRange ? 255 : 235;
  const int bandTop = BandTop(height);
  const int bandBottom = BandBottom(height);
  // For 320x240 the box has side 30 and sits at y = 168 - 30 - 2 = 136, just above the band. Its x
  // is 7 × index mod 290, so frame 50 puts it at x = 60.
  const int boxSize = std::max(8, height / 8);
  const int boxX = (index * 7) % std::max(1, width - boxSize);
  const int boxY = std::max(0, bandTop - boxSize - 2);

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int value;
      // Band rows are tested first, so neither the box nor the gradient paints into the index
      // blocks.
      if (y >= bandTop && y < bandBottom) {
        const int block = std::min(kBlocks - 1, x * kBlocks / width);
        value = BlockIsWhite(index, block) ? white : black;
      } else if (x >= boxX && x < boxX + boxSize && y >= boxY && y < boxY + boxSize) {
        value = white;  // the moving box
      } else {
        // A slowly drifting gradient, kept inside the limited range.
        value = 40 + ((x + y + 3 * index) % 160);
      }
      PutSample(frame, 0, depth, x, y, value);
    }
  }
  // Chroma sizes round the subsampled width and height up. The two planes drift with the index in
  // opposite directions, within 112..143 and 113..144.
  const int chromaWidth = AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
  const int chromaHeight = AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
  for (int y = 0; y < chromaHeight; ++y) {
    for (int x = 0; x < chromaWidth; ++x) {
      PutSample(frame, 1, depth, x, y, 128 + ((x + 2 * index) % 32) - 16);
      PutSample(frame, 2, depth, x, y, 128 - ((y + index) % 32) + 16);
    }
  }
}

// Channel c is a sine at 440 × (c + 1) Hz with amplitude 0.3, written as planar float. Time comes
// from the absolute sample index, so the tone is continuous across frames of any length.
void DrawTone(AVFrame* frame, int64_t firstSample) {
  const int rate = frame->sample_rate;
  for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
    auto* out = reinterpret_cast<float*>(frame->extended_data[c]);
    const double hz = 440.0 * (c + 1);
    for (int i = 0; i < frame->nb_samples; ++i) {
      const double t = static_cast<double>(firstSample + i) / rate;
      out[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * t));
    }
  }
}

class ClipWriter {
 public:
  // Only a reference to the options is kept, so they must outlive the writer, as they do in
  // GenerateClip.
  explicit ClipWriter(const ClipOptions& clipOptions) : description_(clipOptions) {}

  // Where frame i starts, in frame periods.
  int64_t Tick(int i) const {
    const int from = description_.halfRateFrom;
    // Frames up to and including halfRateFrom are one period apart, later ones two. With
    // halfRateFrom 10, frames 10, 11 and 12 start at ticks 10, 12 and 14. A negative value keeps
    // every frame at its own index.
    return from < 0 || i <= from ? i : from + 2 * int64_t{i - from};
  }

  bool Write(const std::filesystem::path& path, std::string& error) {
    if (!Open(path, error)) return false;
    // Audio spans the whole video: Tick(frames) periods converted to samples. 30 frames at 30/1
    // and 48000 Hz give 48000 samples.
    const int64_t totalAudio =
        description_.audio ? av_rescale(Tick(description_.frames),
                                        int64_t{description_.fpsDen} * description_.audioSampleRate,
                                        description_.fpsNum)
                           : 0;
    for (int i = 0; i < description_.frames; ++i) {
      if (!EncodeVideo(i, error)) return false;
      // Keep the audio up with the video so the muxer interleaves without long buffering.
      const int64_t audioDue =
          av_rescale(Tick(i + 1), int64_t{description_.fpsDen} * description_.audioSampleRate,
                     description_.fpsNum);
      // After frame i, only audio up to the start of frame i + 1 is encoded, capped at the total.
      while (audio_ && audioWritten_ < std::min(audioDue, totalAudio))
        if (!EncodeAudio(totalAudio, error)) return false;
    }
    while (audio_ && audioWritten_ < totalAudio)
      if (!EncodeAudio(totalAudio, error)) return false;
    // Both encoders are drained before the trailer, so their delayed packets reach the file.
    if (!Flush(video_.get(), videoStream_, error)) return false;
    if (audio_ && !Flush(audio_.get(), audioStream_, error)) return false;
    const int rc = av_write_trailer(output_.get());
    if (rc < 0) {
      error = "trailer: " + AvError(rc);
      return false;
    }
    return true;
  }

 private:
  bool Open(const std::filesystem::path& path, std::string& error) {
    // Non-positive sizes, rates or frame counts are refused, and so is an odd width or height.
    if (description_.width <= 0 || description_.height <= 0 || description_.fpsNum <= 0 ||
        description_.fpsDen <= 0 || description_.frames <= 0 || description_.width % 2 ||
        description_.height % 2) {
      error = "invalid clip size, rate or frame count";
      return false;
    }
    AVPixelFormat format = av_get_pix_fmt(description_.pixelFormat.c_str());
    // Full-range yuv420p is switched to its JPEG-range variant; other formats keep their name.
    if (description_.fullRange && format == AV_PIX_FMT_YUV420P) format = AV_PIX_FMT_YUVJ420P;
    desc_ = av_pix_fmt_desc_get(format);
    // Only planar three-component YUV formats up to 16 bits pass, the layouts DrawFrame and
    // PutSample fill.
    if (!desc_ || !(desc_->flags & AV_PIX_FMT_FLAG_PLANAR) || desc_->nb_components != 3 ||
        (desc_->flags & AV_PIX_FMT_FLAG_RGB) || desc_->comp[0].depth > 16) {
      error = "unsupported pixel format " + description_.pixelFormat;
      return false;
    }
    pixelFormat_ = format;

    AVFormatContext* raw = nullptr;
    // The container comes from the mov flag, not the file's extension, so SharedClip can write to
    // a ".part" name.
    int rc = avformat_alloc_output_context2(&raw, nullptr, description_.mov ? "mov" : "mp4",
                                            path.c_str());
    if (rc < 0 || !raw) {
      error = "output context: " + AvError(rc);
      return false;
    }
    output_.reset(raw);
    if (description_.creationTime) {
      const time_t seconds = static_cast<time_t>(*description_.creationTime);
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      char text[40];
      std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
      av_dict_set(&output_->metadata, "creation_time", text, 0);
    }
    // The streams are created before the file is opened and the header written.
    if (!OpenVideo(error)) return false;
    if (description_.audio && !OpenAudio(error)) return false;

    rc = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      error = "open " + path.string() + ": " + AvError(rc);
      return false;
    }
    AVDictionary* options = nullptr;
    // With faststart the muxer moves moov ahead of mdat when the trailer is written.
    if (description_.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(output_.get(), &options);
    av_dict_free(&options);
    if (rc < 0) {
      error = "header: " + AvError(rc);
      return false;
    }
    packet_.reset(av_packet_alloc());
    return packet_ != nullptr;
  }

  // The second sequence's encoder: parameter sets in the stream, eight reference frames.
  bool OpenSecondSequence(std::string& error) {
    // Flushing puts the old encoder into draining and writes its remaining packets. An encoder
    // takes no frames after that, so a new one replaces it. The new encoder writes to the same
    // stream and the Tick timestamps continue, giving two coded sequences in one track.
    if (!Flush(video_.get(), videoStream_, error)) return false;
    video_ = OpenEncoder(false, "scenecut=0:ref=8", error);
    return video_ != nullptr;
  }

  CodecContextPtr OpenEncoder(bool globalHeader, const char* x264Params, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
      error = "libx264 not available";
      return nullptr;
    }
    // The time base is one frame period, fpsDen/fpsNum, so a frame's pts is just its Tick. With a
    // global header the parameter sets go to the codec extradata instead of the stream.
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    AVCodecContext* c = encoder.get();
    c->width = description_.width;
    c->height = description_.height;
    c->pix_fmt = pixelFormat_;
    c->time_base = AVRational{description_.fpsDen, description_.fpsNum};
    c->framerate = AVRational{description_.fpsNum, description_.fpsDen};
    c->gop_size = description_.gop;
    c->max_b_frames = description_.bFrames;
    c->color_range = description_.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    if (description_.bitrateKbps > 0) c->bit_rate = int64_t{description_.bitrateKbps} * 1000;
    if (description_.interlaced) {
      c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      c->field_order = AV_FIELD_TT;
    }
    c->thread_count = 2;
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    // The caller's x264 parameters are passed through unchanged.
    av_opt_set(c->priv_data, "x264-params", x264Params, 0);
    const int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
      error = "open libx264: " + AvError(rc);
      return nullptr;
    }
    return encoder;
  }

  bool OpenVideo(std::string& error) {
    // Key frames exactly at the interval the test asked for.
    video_ = OpenEncoder((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0, "scenecut=0", error);
    if (!video_) return false;
    AVCodecContext* c = video_.get();
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (!stream) return false;
    videoStream_ = stream;
    // The muxer may change the stream time base when writing the header, which is why Drain
    // rescales every packet.
    stream->time_base = c->time_base;
    avcodec_parameters_from_context(stream->codecpar, c);
    // Only rotations that are not a multiple of 360 add a display matrix.
    if (description_.rotation % 360 != 0) {
      auto* matrix = reinterpret_cast<int32_t*>(
          av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
      if (!matrix) return false;
      // Turns clockwise, as the track header matrix of a phone clip shot upright.
      av_display_rotation_set(matrix, description_.rotation);
    }
    frame_.reset(av_frame_alloc());
    // Interlaced frames are marked top field first, matching the encoder's field order.
    frame_->interlaced_frame = description_.interlaced;
    frame_->top_field_first = description_.interlaced;
    frame_->format = pixelFormat_;
    frame_->width = description_.width;
    frame_->height = description_.height;
    // Rows may be padded, which is why PutSample steps by linesize.
    const int rc = av_frame_get_buffer(frame_.get(), 0);
    if (rc < 0) {
      error = "frame buffer: " + AvError(rc);
      return false;
    }
    return true;
  }

  bool OpenAudio(std::string& error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
      error = "aac encoder not available";
      return false;
    }
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_.get();
    // Planar float matches what DrawTone writes. A time base of one sample makes each pts a sample
    // count.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = description_.audioSampleRate;
    av_channel_layout_default(&c->ch_layout, description_.audioChannels);
    c->bit_rate = 64000LL * description_.audioChannels;
    c->time_base = AVRational{1, description_.audioSampleRate};
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
      error = "open aac: " + AvError(rc);
      return false;
    }
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (!stream) return false;
    audioStream_ = stream;
    stream->time_base = c->time_base;
    avcodec_parameters_from_context(stream->codecpar, c);
    audioFrame_.reset(av_frame_alloc());
    audioFrame_->format = c->sample_fmt;
    audioFrame_->sample_rate = c->sample_rate;
    av_channel_layout_copy(&audioFrame_->ch_layout, &c->ch_layout);
    // The buffer is sized to the encoder's frame size; EncodeAudio only ever lowers nb_samples
    // from there.
    audioFrame_->nb_samples = c->frame_size;
    rc = av_frame_get_buffer(audioFrame_.get(), 0);
    if (rc < 0) {
      error = "audio buffer: " + AvError(rc);
      return false;
    }
    return true;
  }

  bool EncodeVideo(int index, std::string& error) {
    // A second sequence starts only at newSequenceFrom when it is above 0, so frame 0 always uses
    // the first encoder.
    if (index == description_.newSequenceFrom && index > 0 && !OpenSecondSequence(error))
      return false;
    // The encoder may still reference the previous frame's buffer, so the frame is made writable
    // before drawing.
    int rc = av_frame_make_writable(frame_.get());
    if (rc < 0) {
      error = "frame not writable";
      return false;
    }
    DrawFrame(frame_.get(), desc_, description_.fullRange, index);
    frame_->pts = Tick(index);
    rc = avcodec_send_frame(video_.get(), frame_.get());
    if (rc < 0) {
      error = "encode video: " + AvError(rc);
      return false;
    }
    return Drain(video_.get(), videoStream_, error);
  }

  bool EncodeAudio(int64_t totalAudio, std::string& error) {
    int rc = av_frame_make_writable(audioFrame_.get());
    if (rc < 0) return false;
    // The last frame is shortened to the samples left. 48000 samples at a frame size of 1024 end
    // with 46 full frames and one of 896.
    audioFrame_->nb_samples =
        static_cast<int>(std::min<int64_t>(audio_->frame_size, totalAudio - audioWritten_));
    DrawTone(audioFrame_.get(), audioWritten_);
    // Each pts is the number of samples already written, so consecutive frames abut.
    audioFrame_->pts = audioWritten_;
    audioWritten_ += audioFrame_->nb_samples;
    rc = avcodec_send_frame(audio_.get(), audioFrame_.get());
    if (rc < 0) {
      error = "encode audio: " + AvError(rc);
      return false;
    }
    return Drain(audio_.get(), audioStream_, error);
  }

  bool Drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
    for (;;) {
      int rc = avcodec_receive_packet(codec, packet_.get());
      // EAGAIN means the encoder needs more input, and EOF that a flush is complete; both end this
      // drain successfully.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        error = "receive packet: " + AvError(rc);
        return false;
      }
      // libx264 leaves durations at 0; without them the muxer's edit list cuts the last frame.
      if (codec == video_.get() && packet_->duration == 0) packet_->duration = 1;
      // Timestamps move from the codec's time base into the stream's before interleaving.
      av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      rc = av_interleaved_write_frame(output_.get(), packet_.get());
      if (rc < 0) {
        error = "write packet: " + AvError(rc);
        return false;
      }
    }
  }

  bool Flush(AVCodecContext* codec, AVStream* stream, std::string& error) {
    // A null frame starts draining, after which Drain returns on AVERROR_EOF.
    const int rc = avcodec_send_frame(codec, nullptr);
    if (rc < 0) {
      error = "flush: " + AvError(rc);
      return false;
    }
    return Drain(codec, stream, error);
  }

  const ClipOptions& description_;
  const AVPixFmtDescriptor* desc_ = nullptr;
  AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
  OutputPtr output_;
  CodecContextPtr video_;
  CodecContextPtr audio_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  FramePtr frame_;
  FramePtr audioFrame_;
  PacketPtr packet_;
  int64_t audioWritten_ = 0;
};

}  // namespace

bool GenerateClip(const std::filesystem::path& path, const ClipOptions& clipOptions,
                  std::string* error) {
  // Tests make many clips; keep libx264's per-clip statistics out of their output.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  std::string reason;
  ClipWriter writer(clipOptions);
  const bool ok = writer.Write(path, reason);
  // error is written only on failure and may be null.
  if (!ok && error) *error = reason;
  return ok;
}

int FrameIndexFromLuma(const uint8_t* luma, int width, int height) {
  // The luma plane must be tightly packed, with row y at y × width. Pictures narrower than 64 or
  // lower than 40 give -1. Each block's mean over its middle half decides white or black; a grey
  // mean or a wrong end marker gives -1. Blocks 1..14 are shifted in most significant first, the
  // inverse of BlockIsWhite.
  if (!luma || width < kBlocks * 4 || height < 40) return -1;
  const int top = BandTop(height);
  const int bottom = BandBottom(height);
  // Sample the middle of each block, away from edges blurred by coding and scaling.
  const int y0 = top + (bottom - top) / 4;
  const int y1 = bottom - (bottom - top) / 4;
  int index = 0;
  for (int block = 0; block < kBlocks; ++block) {
    const int left = block * width / kBlocks;
    const int right = (block + 1) * width / kBlocks;
    const int x0 = left + (right - left) / 4;
    const int x1 = right - (right - left) / 4;
    int64_t sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += luma[static_cast<ptrdiff_t>(y) * width + x];
    const int64_t mean = sum / (int64_t{y1 - y0} * (x1 - x0));
    // Both ranges put black below 64 and white above 192; anything between is no pattern.
    bool white;
    if (mean > 192) {
      white = true;
    } else if (mean < 64) {
      white = false;
    } else {
      return -1;
    }
    if (block == 0 || block == kBlocks - 1) {
      if (white != BlockIsWhite(0, block)) return -1;
      continue;
    }
    index = (index << 1) | (white ? 1 : 0);
  }
  return index;
}

namespace {

// Every field of the recipe, so that two recipes never share a file.
std::string RecipeKey(const ClipOptions& o) {
  // Compilation fails when ClipOptions changes size, so a new field is noticed here.
  static_assert(sizeof(ClipOptions) == 112, "a new ClipOptions field belongs in RecipeKey");
  // A letter prefix before each field keeps adjacent numbers apart in the text.
  const std::string text = std::to_string(o.width) + "x" + std::to_string(o.height) + "@" +
                           std::to_string(o.fpsNum) + "/" + std::to_string(o.fpsDen) + " n" +
                           std::to_string(o.frames) + " g" + std::to_string(o.gop) + " b" +
                           std::to_string(o.bFrames) + " h" + std::to_string(o.halfRateFrom) +
                           " i" + std::to_string(o.interlaced) + " a" + std::to_string(o.audio) +
                           "," + std::to_string(o.audioChannels) + "," +
                           std::to_string(o.audioSampleRate) + " r" + std::to_string(o.rotation) +
                           " t" + (o.creationTime ? std::to_string(*o.creationTime) : "-") + " m" +
                           std::to_string(o.mov) + " f" + std::to_string(o.faststart) + " j" +
                           std::to_string(o.fullRange) + " " + o.pixelFormat + " k" +
                           std::to_string(o.bitrateKbps) + " s" + std::to_string(o.newSequenceFrom);
  // The text is hashed with 64-bit FNV-1a and printed as 16 hex digits, which name the cached
  // clip.
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace

std::filesystem::path SharedClip(const std::string& name, const ClipOptions& clipOptions) {
  // QUARVIX_TEST_TMP, when set, replaces the system temp directory as the cache root.
  const char* base = std::getenv("QUARVIX_TEST_TMP");
  const std::filesystem::path dir =
      (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "shared";
  const std::string key = RecipeKey(clipOptions);
  // The clip is made once per recipe; each name asked for is a link to it, in a folder of the
  // recipe's own so that a name asked for with another recipe is another file.
  const std::filesystem::path made = dir / (key + std::filesystem::path(name).extension().string());
  const std::filesystem::path path = dir / key / name;
  std::error_code ec;
  // An existing link for this name and recipe is returned as it is.
  if (std::filesystem::exists(path, ec)) return path;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Written aside and renamed into place, so a process running alongside never sees half a clip.
  const std::string part = "." + std::to_string(::getpid()) + ".part";
  if (!std::filesystem::exists(made, ec)) {
    const std::filesystem::path aside = made.string() + part;
    // Any failure returns an empty path, and GenerateClip's reason is not passed on.
    if (!GenerateClip(aside, clipOptions)) return {};
    // The rename replaces the target in one step; if two processes both generate, the later rename
    // replaces the earlier clip.
    std::filesystem::rename(aside, made, ec);
    if (ec) return {};
  }
  const std::filesystem::path aside = path.string() + part;
  // The link is also made under a temporary name and renamed, so the final name only ever appears
  // complete.
  std::filesystem::create_hard_link(made, aside, ec);
  if (!ec) std::filesystem::rename(aside, path, ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace quarvix::test
