// The time zone at a GPS position: a lookup in a city next to a border (a cell with boundary
// lines), in the middle of a country (a cell of one zone) and at sea, and a sweep over the world.
#include <benchmark/benchmark.h>

#include "platform/zone_boundaries.h"

namespace {

void Lookup(benchmark::State& state, double latitude, double longitude) {
  quarvix::TimeZoneAtPosition(latitude, longitude);  // the data is read on first use
  for (auto _ : state) benchmark::DoNotOptimize(quarvix::TimeZoneAtPosition(latitude, longitude));
}

BENCHMARK_CAPTURE(Lookup, Strasbourg, 48.5734, 7.7521);
BENCHMARK_CAPTURE(Lookup, ElPaso, 31.7619, -106.4850);
BENCHMARK_CAPTURE(Lookup, Tokyo, 35.6895, 139.6917);
BENCHMARK_CAPTURE(Lookup, CentralAustralia, -25.0, 134.0);
BENCHMARK_CAPTURE(Lookup, Atlantic, 30.0, -40.0);

// Every 1.5 degrees between 60 S and 75 N: mostly land cells near coasts and borders.
void Sweep(benchmark::State& state) {
  int64_t lookups = 0;
  for (auto _ : state) {
    for (double latitude = -60; latitude <= 75; latitude += 1.5) {
      for (double longitude = -180; longitude < 180; longitude += 1.5) {
        benchmark::DoNotOptimize(quarvix::TimeZoneAtPosition(latitude, longitude));
        ++lookups;
      }
    }
  }
  state.SetItemsProcessed(lookups);
}
BENCHMARK(Sweep)->Unit(benchmark::kMillisecond);

}  // namespace
