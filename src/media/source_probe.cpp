/*
 * Probes a job's source before decoding and fills in the job's source fields: picture size, frame
 * rate, pixel aspect, interlacing, sample duration, colour, tags and audio format.
 * ReadFirstSamples makes one demuxer pass that decodes the first audio frame and counts video
 * packets up to the sixth. The sixth sample's length is taken from the MP4 time-to-sample table
 * first, with the packet duration as a fallback. That length fixes the sample duration, corrects a
 * rate stated per field, or supplies a missing rate. ProbeOutputGeometry repeats only the aspect
 * and output-size steps, so a caller can learn the output picture without running a job.
 */
#include "media/source_probe.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/media_source.h"
#include "media/movie_metadata.h"
#include "media/output_format.h"
#include "pipeline/frame_pool.h"
#include "pipeline/job_state.h"
#include "pipeline/stamp_job.h"

namespace quarvix {
namespace {

// All durations and start times that go into the job use this unit, so a 25 fps sample is 400000.
constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
// The sample whose duration stands for the stream: early samples can be irregular.
constexpr int kMeasuredSample = 6;
// Audio that has not produced a frame after this many packets is treated as absent.
constexpr int kAudioPacketLimit = 1000;

// Stays absent (present false) unless a decoded frame reported both a sample rate and a channel
// count.
struct AudioFormat {
  bool present = false;
  int64_t sampleDuration = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t channels = 0;
};

struct ReadResult {
  AudioFormat audio;
  int videoSamples = 0;
  // The length of the sixth video packet from the demuxer.
  int64_t measuredDuration = 0;  // 100 ns units, 0 when not measured
};

// One pass over the first packets: the first decodable audio frame and the sixth video sample.
ReadResult ReadFirstSamples(MediaSource& source) {
  // The loop ends once audio is settled and six video packets are counted, or when the file runs
  // out. With no audio decoder, audioDone starts true, so only video is counted.
  ReadResult result;
  CodecContextPtr audio;
  if (source.audio()) audio = MediaSource::OpenDecoder(source.audio(), 1);
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return result;
  bool audioDone = !audio;
  int audioPackets = 0;
  while ((!audioDone || result.videoSamples < kMeasuredSample) &&
         av_read_frame(source.format(), packet.get()) >= 0) {
    // Packets of other streams fall through both branches and are only unreferenced.
    const AVStream* stream = source.format()->streams[packet->stream_index];
    if (stream == source.video() && result.videoSamples < kMeasuredSample) {
      // Only the sixth packet's duration is kept. A packet with no duration leaves
      // measuredDuration at 0, and the caller falls back to the frame rate.
      if (++result.videoSamples == kMeasuredSample && packet->duration > 0)
        result.measuredDuration =
            av_rescale_q(packet->duration, stream->time_base, AVRational{1, kTicksPerSecond});
    } else if (stream == source.audio() && !audioDone) {
      if (avcodec_send_packet(audio.get(), packet.get()) < 0 ||
          ++audioPackets > kAudioPacketLimit) {
        // A rejected packet, or the 1001st audio packet with no frame yet, ends the audio search
        // with audio absent.
        audioDone = true;
      } else if (avcodec_receive_frame(audio.get(), frame.get()) == 0) {
        // Only the first frame received is examined; a frame without rate or channels also ends
        // the search.
        audioDone = true;
        if (frame->sample_rate > 0 && frame->ch_layout.nb_channels > 0) {
          result.audio.present = true;
          result.audio.samplesPerSecond = static_cast<uint32_t>(frame->sample_rate);
          result.audio.channels = static_cast<uint32_t>(frame->ch_layout.nb_channels);
          // For example, 1024 samples at 48000 Hz give 1024 × 10000000 / 48000 = 213333.
          result.audio.sampleDuration =
              av_rescale(frame->nb_samples, kTicksPerSecond, frame->sample_rate);
        }
      }
    }
    av_packet_unref(packet.get());
  }
  return result;
}

// The length of the sixth video sample from the track's time-to-sample table, in 100 ns
// units; 0 when the track is not parsed or has fewer samples. The table is the file's own
// statement: the demuxer leaves packet durations unset once samples carry composition offsets.
int64_t SixthSampleDuration(const Mp4File& mp4) {
  const Mp4Track* track = mp4.VideoTrack();
  if (!track || track->mediaTimescale == 0 || track->sampleCount < kMeasuredSample) return 0;
  uint64_t first = 0;
  // The table is run-length: counts[i] samples each last deltas[i]. For counts {1, 10}, sample 6
  // is not within the first run (6 > 1), so first becomes 1, and 6 <= 11 picks deltas[1].
  for (size_t i = 0; i < track->sttsCounts.size() && i < track->sttsDeltas.size(); ++i) {
    if (kMeasuredSample <= first + track->sttsCounts[i])
      return av_rescale(track->sttsDeltas[i], kTicksPerSecond, track->mediaTimescale);
    first += track->sttsCounts[i];
  }
  return 0;
}

}  // namespace

bool IsHalfRate(int64_t sampleDuration, uint32_t rateNumerator, uint32_t rateDenominator) {
  if (rateNumerator == 0) return false;
  const int64_t nominal = int64_t{rateDenominator} * kTicksPerSecond / rateNumerator;
  // True when the duration lies between about 16/9 and 8/3 of the nominal one. At a stated 50/1
  // the nominal duration is 200000. A duration of 400000 gives 450000 / 200000 = 2, so the samples
  // come at half rate; 350000 gives 393750 / 200000 = 1, so they do not.
  return nominal > 0 && (sampleDuration * 9 / 8) / nominal == 2;
}

void ApplyTrackHeaderAspect(uint32_t trackWidth, uint32_t trackHeight, StampJob& job) {
  // Only a square aspect (numerator equal to denominator, as the probe's 1:1 default) is
  // overridden; a stream's own non-square aspect wins.
  if (job.aspectNumerator != job.aspectDenominator) return;
  if (trackWidth <= 100 || trackHeight <= 100 || job.decodedWidth == 0 || job.decodedHeight == 0)
    return;
  if (trackWidth == job.decodedWidth && trackHeight == job.decodedHeight) return;
  // For example, a 1440 × 1080 picture in a 1920 × 1080 track gives 1920000 / 1440 = 1333 over
  // 1080000 / 1080 = 1000, so pixels are 1333:1000.
  job.aspectNumerator = trackWidth * 1000 / job.decodedWidth;
  job.aspectDenominator = trackHeight * 1000 / job.decodedHeight;
}

int ProbeSource(StampJob& job) {
  MediaSource source;
  if (!source.Open(job.input, job.state->mp4.VideoTrackId()) || !source.video())
    return static_cast<int>(kEFail);
  const AVCodecParameters* par = source.video()->codecpar;
  if (par->width <= 0 || par->height <= 0) return static_cast<int>(kEFail);
  const auto width = static_cast<uint32_t>(par->width);
  const auto height = static_cast<uint32_t>(par->height);
  // A picture larger than a pool slot is reported as unusable input before anything is read.
  if (!FitsSlot(width, height)) {
    ReportFailure(job, StatusCode::kUnusableInput, "media", TooLargeReason(width, height));
    return static_cast<int>(kEFail);
  }

  const AVRational rate = source.FrameRate();
  const AVRational aspect = av_guess_sample_aspect_ratio(source.format(), source.video(), nullptr);
  // Only a stream that says it is interlaced counts as such; unknown and mixed are progressive.
  const bool progressive =
      par->field_order == AV_FIELD_PROGRESSIVE || par->field_order == AV_FIELD_UNKNOWN;
  // This pass consumes packets from the start of the source, so it comes after every header value
  // above has been taken.
  const ReadResult read = ReadFirstSamples(source);

  job.hasAudio = read.audio.present ? 1 : 0;
  job.unreadableSound.clear();
  job.outputNotes.clear();
  // The sound track exists but yielded no frame. Its codec name, or else its four-character tag,
  // is kept for the left-out note written when the output is finished.
  if (source.audio() && !read.audio.present) {
    const AVCodecParameters* sound = source.audio()->codecpar;
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    job.unreadableSound = sound->codec_id != AV_CODEC_ID_NONE
                              ? avcodec_get_name(sound->codec_id)
                              : av_fourcc_make_string(tag, sound->codec_tag);
  }
  if (read.audio.present) {
    job.audioSampleDuration = read.audio.sampleDuration;
    job.audioSamplesPerSecond = read.audio.samplesPerSecond;
    job.audioChannels = read.audio.channels;
    // The decoded audio is 16-bit PCM.
    job.audioAvgBytesPerSecond = read.audio.samplesPerSecond * read.audio.channels * 2;
  }

  job.decodedWidth = width;
  job.decodedHeight = height;
  const AVStream* video = source.video();
  job.timeBaseNumerator = video->time_base.num;
  job.timeBaseDenominator = video->time_base.den;
  // The stream's start in 100 ns units; 0 when the container gives none.
  job.videoStartTime =
      video->start_time != AV_NOPTS_VALUE
          ? av_rescale_q(video->start_time, video->time_base, AVRational{1, kTicksPerSecond})
          : 0;
  job.colorPrimaries = par->color_primaries;
  job.colorTransfer = par->color_trc;
  job.colorSpace = par->color_space;
  if (const AVDictionaryEntry* e =
          av_dict_get(source.format()->metadata, "creation_time", nullptr, 0))
    job.creationTimeTag = e->value;
  job.sourceTags = KeptTags(source.format()->metadata);
  job.rateNumerator = static_cast<uint32_t>(rate.num);
  job.rateDenominator = static_cast<uint32_t>(rate.den);
  // A missing or non-positive guessed aspect falls back to square pixels (1:1).
  job.aspectNumerator = aspect.num > 0 && aspect.den > 0 ? static_cast<uint32_t>(aspect.num) : 1;
  job.aspectDenominator = aspect.num > 0 && aspect.den > 0 ? static_cast<uint32_t>(aspect.den) : 1;
  job.progressive = progressive;

  // The file's own table comes first; the demuxer's packet duration is used only when the table
  // yields nothing.
  int64_t measured = SixthSampleDuration(job.state->mp4);
  if (measured <= 0) measured = read.measuredDuration;
  if (measured > 0) {
    job.sampleDuration = measured;
    // The stated rate counted fields, so it is halved: 50/1 becomes 25/1 and 60000/1001 becomes
    // 30000/1001.
    if (IsHalfRate(job.sampleDuration, job.rateNumerator, job.rateDenominator))
      job.rateNumerator >>= 1;
  } else if (job.rateNumerator > 0) {
    // Fewer than six samples: the duration the frame rate implies.
    job.sampleDuration = av_rescale(job.rateDenominator, kTicksPerSecond, job.rateNumerator);
  } else {
    // With no measured duration and no stated rate, nothing fixes the frame timing, so the probe
    // fails.
    return static_cast<int>(kEFail);
  }
  if (job.rateNumerator == 0) {
    // No stated rate: the one the sample duration gives.
    int num = 0;
    int den = 0;
    // For example, a sample duration of 400000 reduces 10000000 / 400000 to 25/1.
    av_reduce(&num, &den, kTicksPerSecond, job.sampleDuration, INT32_MAX);
    job.rateNumerator = static_cast<uint32_t>(num);
    job.rateDenominator = static_cast<uint32_t>(den);
  }

  // Runs after the stream aspect is set, so the track header only replaces a square one.
  if (const Mp4Track* track = job.state->mp4.VideoTrack())
    ApplyTrackHeaderAspect(track->width, track->height, job);
  // The pictures are scaled to the output size as they are decoded, so the stamps are drawn in
  // output pixels; 1 x 1 (or an unset size) asks for the source size.
  const PictureGeometry output =
      FitOutput(width, height,
                AVRational{static_cast<int>(job.aspectNumerator & INT32_MAX),
                           static_cast<int>(job.aspectDenominator & INT32_MAX)},
                job.outputWidth, job.outputHeight);
  // job.outputWidth and outputHeight still hold the requested box here; they are replaced by the
  // fitted size a few lines below.
  if (job.outputWidth <= 1 && job.outputHeight <= 1 &&
      (output.width != width || output.height != height)) {
    char line[200];
    std::snprintf(line, sizeof line,
                  ": the picture is %u x %u pixels; H.264 needs even sides, so the output is "
                  "%u x %u.",
                  width, height, output.width, output.height);
    job.outputNotes.push_back(job.inputPath.filename().string() + line);
  }
  job.outputWidth = output.width;
  job.outputHeight = output.height;
  FramePool& pool = job.state->pool;
  // The pool learns the output size and stream information only after every field above is
  // settled.
  pool.SetFrameSize(job.outputWidth, job.outputHeight);
  pool.SetStreamInfo(job.rateNumerator, job.rateDenominator, job.progressive);
  return 0;
}

// Unlike ProbeSource, this reads no packets and changes no shared state; only `out` is written.
bool ProbeOutputGeometry(const std::shared_ptr<const InputFile>& input, const Mp4File& mp4,
                         uint32_t boxWidth, uint32_t boxHeight, PictureGeometry& out) {
  MediaSource source;
  if (!source.Open(input, mp4.VideoTrackId()) || !source.video()) return false;
  const AVCodecParameters* par = source.video()->codecpar;
  if (par->width <= 0 || par->height <= 0) return false;
  // The same steps as a job's probe, on a job of its own.
  StampJob job;
  job.decodedWidth = static_cast<uint32_t>(par->width);
  job.decodedHeight = static_cast<uint32_t>(par->height);
  const AVRational aspect = av_guess_sample_aspect_ratio(source.format(), source.video(), nullptr);
  job.aspectNumerator = aspect.num > 0 && aspect.den > 0 ? static_cast<uint32_t>(aspect.num) : 1;
  job.aspectDenominator = aspect.num > 0 && aspect.den > 0 ? static_cast<uint32_t>(aspect.den) : 1;
  if (const Mp4Track* track = mp4.VideoTrack())
    ApplyTrackHeaderAspect(track->width, track->height, job);
  out = FitOutput(job.decodedWidth, job.decodedHeight,
                  AVRational{static_cast<int>(job.aspectNumerator & INT32_MAX),
                             static_cast<int>(job.aspectDenominator & INT32_MAX)},
                  boxWidth, boxHeight);
  // A fit that leaves either side at 0 counts as failure.
  return out.width > 0 && out.height > 0;
}

}  // namespace quarvix
