// Cost of the stamp path: rasterizing the default stamp texts, and stamping a 1080p frame with
// both default stamps, without and with a redraw per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "mp4/mp4_file.h"
#include "settings/app_settings.h"
#include "settings/job_description.h"
#include "stamp/format_tables.h"
#include "stamp/rasterizer.h"
#include "stamp/stamp_compositor.h"

namespace quarvix {
namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

struct Fixture {
  // A flat grey I420 frame: luma, then both chroma planes at half size.
  Fixture() : formats(FormatTables::Defaults()), picture(size_t(kWidth) * kHeight * 3 / 2, 128) {
    ResetSettings(settings);
    mp4.startTime = {2020, 12, 25, 21, 50, 38, 0};
    mp4.videoTimescale = 30000;
    mp4.averageFrameDuration = 1001;
    mp4.decodeTimes.AddRun(0, 30, 1001);
    mp4.tracks.emplace_back();
    mp4.videoTrack_ = 0;
  }

  AppSettings settings;
  FormatTables formats;
  Mp4File mp4;
  std::vector<uint8_t> picture;
};

void BM_RasterizeDefaultStamps(benchmark::State& state) {
  Fixture fixture;
  const JobDescription description = JobDescriptionFrom(fixture.settings);
  Rasterizer rasterizer;
  StampImage date;
  StampImage time;
  for (auto _ : state) {
    rasterizer.Rasterize(date, "Friday, December 25, 2020", description.date(), 1.0f, 3);
    rasterizer.Rasterize(time, "21:50:38", description.time(), 1.0f, 3);
    benchmark::DoNotOptimize(date.mask.get());
    benchmark::DoNotOptimize(time.mask.get());
  }
}
BENCHMARK(BM_RasterizeDefaultStamps)->Unit(benchmark::kMicrosecond);

// One stamped frame per iteration, frames 0..29 of one second in turn, as the stamp thread
// does it. With `redraw` set both stamps are rasterized every frame, as a stamp that was not
// shown on the frame before is.
void StampFrames(benchmark::State& state, bool redraw) {
  Fixture fixture;
  const JobDescription description = JobDescriptionFrom(fixture.settings);
  StampState stamps(description, fixture.formats, fixture.mp4);
  stamps.BuildSchedules(30000, 1001);
  uint32_t frame = 0;
  for (auto _ : state) {
    StampFrame(stamps, fixture.picture.data(), kWidth, kHeight, frame, 1.0f, 1.0f);
    stamps.Advance();
    if (redraw) stamps.prevShown.fill(false);
    frame = (frame + 1) % 30;
    benchmark::ClobberMemory();
  }
  state.counters["redraws"] = double(stamps.redraws[kDateStamp] + stamps.redraws[kTimeStamp]);
}

void BM_StampFrame1080p(benchmark::State& state) {
  StampFrames(state, false);
}
BENCHMARK(BM_StampFrame1080p)->Unit(benchmark::kMicrosecond);

void BM_StampFrame1080pRedrawEachFrame(benchmark::State& state) {
  StampFrames(state, true);
}
BENCHMARK(BM_StampFrame1080pRedrawEachFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarvix
