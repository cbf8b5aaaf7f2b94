// The current-time tracker: one output line's formatting, a whole 48-hour run in-process (172801
// lines to a temporary file), and the bare work of the same run - the 172801 Propagate and
// ECIToLookAngles calls for the same element set and times, without formatting or output - so that
// the cost of the output path is the ratio of the two figures from one benchmark run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "bench/bench_elements.hpp"
#include "nowtrack/nowtrack.hpp"
#include "satellite/satellite.hpp"

namespace {

constexpr std::int64_t kRunLines = 172801;  // 48 hours of one-second steps, both ends included
// A start a quarter of a second past the whole second, as a clock reading would be.
constexpr std::chrono::milliseconds kStartFraction{250};

void BM_nowtrack_FormatLine(benchmark::State& state) {
  char line[nowtrack::kLineChars];
  const std::string_view stamp = "2024-07-01 09:05:03";
  double azimuth = 123.4564999;
  double elevation = -12.3456789;
  for (auto _ : state) {
    char* end = nowtrack::formatLine(line, stamp, azimuth, elevation);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
    azimuth += 0.001;
    elevation += 0.0007;
  }
  bench::reportLines(state, 1);
}
BENCHMARK(BM_nowtrack_FormatLine);

void BM_nowtrack_Run(benchmark::State& state, const bench::ElementSet& set, int ageDays) {
  const satellite::Satellite sat = bench::record(set);
  const nowtrack::TimePoint start = bench::epochPlusDays(sat, ageDays) + kStartFraction;
  const nowtrack::TimePoint end = start + nowtrack::kTrackSpan;
  bench::TemporaryFile output("satellite_bench_nowtrack");
  for (auto _ : state) {
    nowtrack::TrackResult result =
        nowtrack::trackLookAngles(sat, bench::kObserver, 0.0, start, end, output.name());
    if (result.outcome != nowtrack::TrackResult::Outcome::kDone) state.SkipWithError(result.error.c_str());
  }
  bench::reportLines(state, kRunLines);
}

void BM_nowtrack_BareLoop(benchmark::State& state, const bench::ElementSet& set, int ageDays) {
  const satellite::Satellite sat = bench::record(set);
  // The calendar times of the run's steps, derived before timing.
  std::vector<nowtrack::CivilTime> times;
  times.reserve(kRunLines);
  nowtrack::StepClock clock(bench::epochPlusDays(sat, ageDays));
  for (std::int64_t step = 0; step < kRunLines; ++step, clock.advance()) times.push_back(clock.civil());

  for (auto _ : state) {
    for (const nowtrack::CivilTime& t : times) {
      satellite::PosVel pv = satellite::Propagate(sat, t.year, t.month, t.day, t.hour, t.minute, t.second);
      double jday = satellite::JDay(t.year, t.month, t.day, t.hour, t.minute, t.second);
      satellite::LookAngles look = satellite::ECIToLookAngles(pv.position, bench::kObserver, 0.0, jday);
      benchmark::DoNotOptimize(look);
    }
  }
  bench::reportLines(state, kRunLines);
}

BENCHMARK_CAPTURE(BM_nowtrack_Run, near_earth, bench::kNearEarth, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nowtrack_BareLoop, near_earth, bench::kNearEarth, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nowtrack_Run, geostationary_1d, bench::kOneDay, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nowtrack_BareLoop, geostationary_1d, bench::kOneDay, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nowtrack_Run, geostationary_365d, bench::kOneDay, 365)->Unit(benchmark::kMillisecond);
// Propagate integrates from epoch at every step: about 10 s a pass, so one pass a repetition.
BENCHMARK_CAPTURE(BM_nowtrack_BareLoop, geostationary_365d, bench::kOneDay, 365)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
