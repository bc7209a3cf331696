/*
 * Two ways to feed H.264 packets to an NVDEC parser callback behind the VideoSource interface.
 * DriverVideoSource lets the driver's own video source read the file and only watches its state
 * until the source ends or Stop is called. DemuxedVideoSource reads the file with libavformat on
 * the calling thread, turns MP4 packets into Annex B and calls the handler itself. It ends with an
 * end-of-stream packet unless stopped. Open comes first in both classes, and Format and Run rely
 * on the state it sets up.
 */
#include "nvidia/video_source.h"

#include <chrono>

#include "media/media_source.h"
#include "nvidia/nvidia_status.h"
#include "platform/input_file.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/pixdesc.h>
}

namespace quarvix {
namespace {

// nvdec_ is held by reference, so the function table must outlive the source.
class DriverVideoSource : public VideoSource {
 public:
  explicit DriverVideoSource(const NvdecFunctions& nvdec) : nvdec_(nvdec) {}
  // source_ is null when Open never ran or failed, so nothing is destroyed then.
  ~DriverVideoSource() override {
    if (source_) nvdec_.cuvidDestroyVideoSource(source_);
  }

  std::string Open(const VideoInput& input, PFNVIDSOURCECALLBACK handler, void* user) override {
    if (!input.file) return "the file is not open";
    CUVIDSOURCEPARAMS params{};
    params.ulClockRate = kSourceClockRate;
    params.pUserData = user;
    params.pfnVideoDataHandler = handler;
    // The driver opens the file by name itself. The job's open descriptor names the very file
    // the job checked, even when another has been renamed over its path since.
    const std::string name = "/proc/self/fd/" + std::to_string(input.file->fd());
    const CUresult r = nvdec_.cuvidCreateVideoSource(&source_, name.c_str(), &params);
    if (r == CUDA_SUCCESS) return {};
    // Reset so the destructor does not destroy a source the driver never made.
    source_ = nullptr;
    return "cuvidCreateVideoSource failed with " + CudaErrorText(r);
  }

  std::string Format(CUVIDEOFORMAT& format) override {
    format = {};
    const CUresult r = nvdec_.cuvidGetSourceVideoFormat(source_, &format, 0);
    if (r == CUDA_SUCCESS) return {};
    return "cuvidGetSourceVideoFormat failed with " + CudaErrorText(r);
  }

  std::string Run() override {
    if (const CUresult r = nvdec_.cuvidSetVideoSourceState(source_, cudaVideoState_Started);
        r != CUDA_SUCCESS) {
      return "cuvidSetVideoSourceState failed with " + CudaErrorText(r);
    }
    // The source works on its own thread; its state says when it is done.
    for (;;) {
      // Any state other than Started or Error, such as Stopped at the end of the file, ends the
      // run without a failure.
      const cudaVideoState state = nvdec_.cuvidGetVideoSourceState(source_);
      if (state == cudaVideoState_Error) return "the video source failed while reading the file";
      if (state != cudaVideoState_Started) return {};
      std::unique_lock lock(mutex_);
      // Checks the state every 5 ms. A notify from Stop cuts the wait short, and the predicate
      // also catches a Stop that came before the wait.
      stopped_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping_; });
      if (stopping_) {
        // The lock is released before the driver call, so Stop never waits on that call.
        lock.unlock();
        nvdec_.cuvidSetVideoSourceState(source_, cudaVideoState_Stopped);
        return {};
      }
    }
  }

  // The flag is set under the mutex, so a Run between its check and its wait cannot miss it.
  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
  }

 private:
  const NvdecFunctions& nvdec_;
  CUvideosource source_ = nullptr;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

// av_bsf_free takes the pointer's address and nulls it, so the deleter passes the address of its
// own copy.
struct BsfFree {
  void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};

class DemuxedVideoSource : public VideoSource {
 public:
  // The handler and its user pointer are kept for Run, which calls them directly.
  std::string Open(const VideoInput& input, PFNVIDSOURCECALLBACK handler, void* user) override {
    handler_ = handler;
    user_ = user;
    std::string error;
    if (!input.file ||
        !input_.Open(input.file, input.trackId, &error, MediaSource::Depth::kHeader) ||
        !input_.video())
      return "libavformat cannot read the video of the file" + (error.empty() ? "" : ": " + error);
    video_ = input_.video();
    // Every stream but the video is discarded, so the demuxer drops their packets.
    for (unsigned i = 0; i < input_.format()->nb_streams; ++i)
      if (input_.format()->streams[i] != video_)
        input_.format()->streams[i]->discard = AVDISCARD_ALL;
    if (video_->codecpar->codec_id != AV_CODEC_ID_H264) return "the video is not H.264";
    // MP4 keeps length-prefixed NAL units and the parameter sets apart; the parser wants Annex
    // B with the parameter sets in front of the key frames, as a stream carries them.
    const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext* bsf = nullptr;
    // av_bsf_get_by_name returns null when the libavcodec in use has no such filter.
    if (!filter || av_bsf_alloc(filter, &bsf) < 0) return "no h264_mp4toannexb filter";
    bsf_.reset(bsf);
    avcodec_parameters_copy(bsf_->par_in, video_->codecpar);
    bsf_->time_base_in = video_->time_base;
    // The filter takes the stream's codec parameters and time base before init; av_bsf_init fails
    // when it cannot use them.
    if (av_bsf_init(bsf_.get()) < 0) return "the h264_mp4toannexb filter refuses the stream";
    packet_.reset(av_packet_alloc());
    if (!packet_) return "out of memory";
    return {};
  }

  std::string Format(CUVIDEOFORMAT& format) override {
    const AVCodecParameters& par = *video_->codecpar;
    format = {};
    format.codec = cudaVideoCodec_H264;
    const AVRational rate = input_.FrameRate();
    // A non-positive numerator, as for an unknown rate, leaves both numerator and denominator at
    // 0.
    format.frame_rate.numerator = static_cast<unsigned>(rate.num > 0 ? rate.num : 0);
    format.frame_rate.denominator = static_cast<unsigned>(rate.num > 0 ? rate.den : 0);
    // An unknown field order counts as progressive.
    format.progressive_sequence =
        par.field_order == AV_FIELD_UNKNOWN || par.field_order == AV_FIELD_PROGRESSIVE;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par.format));
    // Taken from the first component's depth: 10-bit yuv420p10 gives 2, while 8-bit or an unknown
    // format gives 0. Chroma takes the same value.
    format.bit_depth_luma_minus8 =
        static_cast<unsigned char>(desc && desc->comp[0].depth > 8 ? desc->comp[0].depth - 8 : 0);
    format.bit_depth_chroma_minus8 = format.bit_depth_luma_minus8;
    format.chroma_format = cudaVideoChromaFormat_420;
    // Derived from the descriptor's subsampling. One component means monochrome. No vertical
    // subsampling means 4:4:4 when there is no horizontal subsampling either, and 4:2:2 otherwise.
    // Anything else, or no descriptor, stays 4:2:0.
    if (desc && desc->nb_components == 1) {
      format.chroma_format = cudaVideoChromaFormat_Monochrome;
    } else if (desc && desc->log2_chroma_h == 0) {
      format.chroma_format =
          desc->log2_chroma_w == 0 ? cudaVideoChromaFormat_444 : cudaVideoChromaFormat_422;
    }
    // Macroblocks of 16 x 16; the parser's sequence callback gives the exact coded size.
    format.coded_width = static_cast<unsigned>((par.width + 15) / 16 * 16);
    // Example: 1920 x 1080 gives 1920 x 1088, since (1080 + 15) / 16 = 68 and 68 * 16 = 1088; the
    // display area keeps 1080.
    format.coded_height = static_cast<unsigned>((par.height + 15) / 16 * 16);
    format.display_area.right = par.width;
    format.display_area.bottom = par.height;
    // An unknown bit rate, stored as 0 or negative, becomes 0.
    format.bitrate = static_cast<unsigned>(par.bit_rate > 0 ? par.bit_rate : 0);
    return {};
  }

  std::string Run() override {
    std::string failure;
    bool ended = false;
    // Each pass reads one packet, pushes it through the filter and hands every packet the filter
    // gives back to the handler.
    while (!ended && !stopping_) {
      const int read = av_read_frame(input_.format(), packet_.get());
      if (read < 0) {
        if (read != AVERROR_EOF) failure = "reading the file failed: " + ErrorText(read);
        // A null packet flushes the filter, so the drain loop below still gets what the filter
        // held. A read error is recorded but otherwise handled like the end of the file.
        av_bsf_send_packet(bsf_.get(), nullptr);
        ended = true;
      } else if (packet_->stream_index != video_->index) {
        av_packet_unref(packet_.get());
        // This also skips the drain loop, since no packet went into the filter.
        continue;
      } else if (av_bsf_send_packet(bsf_.get(), packet_.get()) < 0) {
        // A packet the filter cannot take is left out; the pictures after it may still decode.
        av_packet_unref(packet_.get());
        continue;
      }
      while (!stopping_ && av_bsf_receive_packet(bsf_.get(), packet_.get()) == 0) {
        CUVIDSOURCEDATAPACKET data{};
        data.payload = packet_->data;
        data.payload_size = static_cast<tcu_ulong>(packet_->size);
        if (packet_->pts != AV_NOPTS_VALUE) {
          data.flags |= CUVID_PKT_TIMESTAMP;
          // Rescaled from the stream's time base to units of 1/kSourceClockRate seconds, the clock
          // the parser was given.
          data.timestamp = av_rescale_q(packet_->pts, video_->time_base,
                                        AVRational{1, static_cast<int>(kSourceClockRate)});
        }
        // Zero from the handler means the parser takes no more packets, and ends the reading as
        // Stop does.
        const int delivered = handler_(user_, &data);
        av_packet_unref(packet_.get());
        if (!delivered) stopping_ = true;
      }
    }
    // No end-of-stream packet is sent after a stop; otherwise the parser gets one after the last
    // data packet.
    if (!stopping_) {
      CUVIDSOURCEDATAPACKET end{};
      end.flags = CUVID_PKT_ENDOFSTREAM;
      handler_(user_, &end);
    }
    // Empty unless av_read_frame failed with something other than AVERROR_EOF.
    return failure;
  }

  // Only sets a flag, which Run checks between packets and between filter outputs.
  void Stop() override { stopping_ = true; }

 private:
  MediaSource input_;
  AVStream* video_ = nullptr;
  std::unique_ptr<AVBSFContext, BsfFree> bsf_;
  PacketPtr packet_;
  PFNVIDSOURCECALLBACK handler_ = nullptr;
  void* user_ = nullptr;
  // Set by Stop or by a handler refusal and read by Run's loops; it is atomic, so a Stop from
  // another thread is seen by Run.
  std::atomic<bool> stopping_{false};
};

}  // namespace

// The returned source keeps a reference to `nvdec`.
std::unique_ptr<VideoSource> MakeDriverVideoSource(const NvdecFunctions& nvdec) {
  return std::make_unique<DriverVideoSource>(nvdec);
}

std::unique_ptr<VideoSource> MakeDemuxedVideoSource() {
  return std::make_unique<DemuxedVideoSource>();
}

}  // namespace quarvix
