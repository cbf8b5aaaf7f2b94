// The current-time tracker: one output line's formatting, a whole 48-hour run in-process (172801
// lines to a temporary file), and the bare work of the same run - the 172801 Propagate and
// ECIToLookAngles calls for the same element set and times, without formatting or output. The
// "Target" benchmarks measure the ratios the tracker is held to, pair by pair in one benchmark:
// a whole run over its bare loop, and a year-old geostationary run over a day-old one.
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

// A whole run of trackLookAngles, `ageDays` after the element set's epoch, to a temporary file.
class WholeRun {
 public:
  WholeRun(const bench::ElementSet& set, int ageDays)
      : sat_(bench::record(set)),
        start_(bench::epochPlusDays(sat_, ageDays) + kStartFraction),
        output_("satellite_bench_nowtrack") {}

  // False when the run failed; `error` then says why.
  bool operator()(std::string& error) const {
    nowtrack::TrackResult result = nowtrack::trackLookAngles(sat_, bench::kObserver, 0.0, start_,
                                                             start_ + nowtrack::kTrackSpan, output_.name());
    error = result.error;
    return result.outcome == nowtrack::TrackResult::Outcome::kDone;
  }

 private:
  satellite::Satellite sat_;
  nowtrack::TimePoint start_;
  bench::TemporaryFile output_;
};

// The Propagate, JDay and ECIToLookAngles calls of the same run, on calendar times derived before.
class BareLoop {
 public:
  BareLoop(const bench::ElementSet& set, int ageDays) : sat_(bench::record(set)) {
    times_.reserve(kRunLines);
    nowtrack::StepClock clock(bench::epochPlusDays(sat_, ageDays));
    for (std::int64_t step = 0; step < kRunLines; ++step, clock.advance()) times_.push_back(clock.civil());
  }

  void operator()() const {
    for (const nowtrack::CivilTime& t : times_) {
      satellite::PosVel pv = satellite::Propagate(sat_, t.year, t.month, t.day, t.hour, t.minute, t.second);
      double jday = satellite::JDay(t.year, t.month, t.day, t.hour, t.minute, t.second);
      satellite::LookAngles look = satellite::ECIToLookAngles(pv.position, bench::kObserver, 0.0, jday);
      benchmark::DoNotOptimize(look);
    }
  }

 private:
  satellite::Satellite sat_;
  std::vector<nowtrack::CivilTime> times_;
};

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
  WholeRun run(set, ageDays);
  std::string error;
  for (auto _ : state) {
    if (!run(error)) state.SkipWithError(error.c_str());
  }
  bench::reportLines(state, kRunLines);
}

void BM_nowtrack_BareLoop(benchmark::State& state, const bench::ElementSet& set, int ageDays) {
  BareLoop bare(set, ageDays);
  for (auto _ : state) bare();
  bench::reportLines(state, kRunLines);
}

// Target: a whole run costs at most 1.15 times its bare loop.
void BM_nowtrack_Target_RunOverBareLoop(benchmark::State& state, const bench::ElementSet& set) {
  WholeRun run(set, 1);
  BareLoop bare(set, 1);
  std::string error;
  bench::reportPairedRatio(
      state, kRunLines, [&] { run(error); }, [&] { bare(); });
}

// Target: a run of a year-old geostationary element set costs at most 1.3 times a day-old one's.
void BM_nowtrack_Target_YearOverDayOldGeostationary(benchmark::State& state) {
  WholeRun yearOld(bench::kOneDay, 365);
  WholeRun dayOld(bench::kOneDay, 1);
  std::string error;
  bench::reportPairedRatio(
      state, kRunLines, [&] { yearOld(error); }, [&] { dayOld(error); });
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
BENCHMARK_CAPTURE(BM_nowtrack_Target_RunOverBareLoop, near_earth, bench::kNearEarth)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_nowtrack_Target_RunOverBareLoop, geostationary_1d, bench::kOneDay)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nowtrack_Target_YearOverDayOldGeostationary)->Unit(benchmark::kMillisecond);

}  // namespace
