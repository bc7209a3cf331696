#include "media_job.h"

#include <chrono>

#include "engine/stages/encode.h"
#include "engine/stages/write.h"
#include "media/software_decoder.h"
#include "media/source_probe.h"
#include "mp4/check_video_file.h"
#include "mp4/presentation_times.h"
#include "pipeline/access_unit_feed.h"
#include "pipeline/decoder_callbacks.h"
#include "platform/input_file.h"
#include "platform/temporary_output.h"

namespace quarvix::test {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(5);

}  // namespace

MediaJob::MediaJob() : state(std::make_unique<JobState>()) {
  ResetSettings(settings);
  job.description = std::make_shared<const JobDescription>(JobDescriptionFrom(settings));
  job.state = state.get();
  job.reporter = &recorder_;
  job.outputWidth = 1;
  job.outputHeight = 1;
  job.bitrate = 2000000;
}

MediaJob::~MediaJob() {
  StopFeeding();
}

int MediaJob::Load(const std::filesystem::path& input, const std::filesystem::path& output) {
  // The settings as the test left them.
  job.description = std::make_shared<const JobDescription>(JobDescriptionFrom(settings));
  job.inputPath = input;
  job.input = InputFile::Open(input);
  job.outputPath = output;
  job.output = std::make_shared<TemporaryOutput>(output.parent_path());
  outputName_ = output.filename();
  // The pool and mp4 state are reset so a second Load does not see the previous clip's frames or
  // tables.
  state->pool.ResetPool();
  state->mp4.Reset();
  std::string message;
  const int check = CheckVideoFile(state->mp4, job.input, input, kJobLoad, 0, message);
  // A failed check returns its own code, and the probe does not run.
  if (check != kCheckOk) return check;
  PublishFrameCount(*state);
  return ProbeSource(job);
}

bool MediaJob::Keep() {
  // Publish returning 0 counts as success; with no output the result is false.
  return job.output && job.output->Publish(outputName_.string()) == 0;
}

void MediaJob::StartFeeding(int stampLimit) {
  FramePool& pool = state->pool;
  // The pool is allocated only when it is not allocated yet.
  if (!pool.IsAllocated()) pool.Allocate();
  state->stage(kStageDecode).SetRunning(true);
  state->stage(kStageStamp).SetRunning(true);
  decoder_ = std::thread([this] {
    DecoderCallbacks callbacks;
    callbacks.outputWidth = job.outputWidth;
    callbacks.outputHeight = job.outputHeight;
    FramePool& pool = state->pool;
    StageControl& decode = state->stage(kStageDecode);
    // Polls every 5 ms for a free slot, and returns nullptr once the decode stage is asked to stop
    // or StopFeeding sets quit_, so the decoder can end.
    callbacks.acquireSlot = [&](int32_t n) -> uint8_t* {
      for (;;) {
        if (uint8_t* slot = pool.AcquireSlot(n)) return slot;
        if (decode.StopRequested() || quit_) return nullptr;
        std::this_thread::sleep_for(kPoll);
      }
    };
    callbacks.frameDone = [&](int32_t n) {
      std::lock_guard lock(pool.Lock());
      pool.MarkDecoded(n);
      ++pool.decodedCount;
    };
    callbacks.readAccessUnit = FileAccessUnitReader(*state, job.input, {});
    DecoderInput input;
    input.times = SampleTimesFromFirst(state->mp4);
    callbacks.frameTime = [&](int32_t n, int64_t time) { pool.SetFrameTime(n, time); };
    const DecodeReport report =
        DecodeAccessUnits(input, callbacks, [&] { return decode.StopRequested() || quit_; });
    // The decode stage counts as completed only when the end was reached without a stop request.
    decode.Finish(report.reachedEnd && !decode.StopRequested());
  });
  stamper_ = std::thread([this, stampLimit] {
    FramePool& pool = state->pool;
    bool completed = false;
    for (int32_t n = 0; !quit_;) {
      // Past the limit the stamper waits without finishing, so the stamp stage stays running until
      // quit_ is set.
      if (stampLimit >= 0 && n >= stampLimit) {
        std::this_thread::sleep_for(kPoll);
        continue;
      }
      // This is read before IsDecoded: if the decoder was already done and frame n is still not
      // decoded, no more frames will come. In the other order, a frame decoded in between would be
      // missed.
      const bool decoderDone = !state->stage(kStageDecode).IsRunning();
      if (pool.IsDecoded(n)) {
        pool.MarkStamped(n++);
      } else if (decoderDone) {
        completed = state->stage(kStageDecode).Completed();
        break;
      } else {
        std::this_thread::sleep_for(kPoll);
      }
    }
    // Leaving through quit_ keeps `completed` false.
    state->stage(kStageStamp).Finish(completed);
  });
}

uint32_t MediaJob::EncodeAndWrite() {
  state->stage(kStageEncode).SetRunning(true);
  uint32_t encoded = 0;
  std::thread encoder([this, &encoded] { encoded = SoftwareEncodeThread(job); });
  const uint32_t written = WriterThread(job);
  encoder.join();
  // `encoded` is read only after the join; a nonzero encoder code takes precedence over the
  // writer's.
  return encoded != 0 ? encoded : written;
}

void MediaJob::StopFeeding() {
  quit_ = true;
  if (decoder_.joinable()) decoder_.join();
  if (stamper_.joinable()) stamper_.join();
  // Cleared so that feeding can be started again.
  quit_ = false;
}

}  // namespace quarvix::test
