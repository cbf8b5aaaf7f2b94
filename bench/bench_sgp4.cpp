// Cost of one SGP4/SDP4 step for the four kinds of orbit, 1 day and 365 days after the epoch: as
// sgp4(satrec, tsince) computes it (a resonant orbit integrates from epoch at every step) and with
// the integrator state kept between one-second steps, as the trackers propagate.
#include <benchmark/benchmark.h>

#include "bench/bench_elements.hpp"
#include "satellite/satellite.hpp"

namespace {

constexpr double kMinutesPerDay = 1440.0;
constexpr double kMinutesPerSecond = 1.0 / 60.0;
// The steps go one second apart through one day from the starting age, then begin again.
constexpr std::int64_t kStepsPerDay = 86400;

void BM_sgp4_FromEpoch(benchmark::State& state, const bench::ElementSet& set, double ageDays) {
  satellite::Satellite work = bench::record(set);
  const double start = ageDays * kMinutesPerDay;
  std::int64_t step = 0;
  for (auto _ : state) {
    satellite::PosVel pv = satellite::sgp4(work, start + static_cast<double>(step) * kMinutesPerSecond);
    benchmark::DoNotOptimize(pv);
    if (++step == kStepsPerDay) step = 0;
  }
  bench::reportLines(state, 1);
}

void BM_sgp4_KeptState(benchmark::State& state, const bench::ElementSet& set, double ageDays) {
  satellite::Satellite work = bench::record(set);
  satellite::IntegratorState integrator;
  const double start = ageDays * kMinutesPerDay;
  std::int64_t step = 0;
  for (auto _ : state) {
    satellite::PosVel pv =
        satellite::sgp4(work, start + static_cast<double>(step) * kMinutesPerSecond, integrator);
    benchmark::DoNotOptimize(pv);
    if (++step == kStepsPerDay) step = 0;
  }
  bench::reportLines(state, 1);
}

BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, near_earth_1d, bench::kNearEarth, 1.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, near_earth_365d, bench::kNearEarth, 365.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, deep_space_1d, bench::kDeepSpace, 1.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, deep_space_365d, bench::kDeepSpace, 365.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, one_day_resonant_1d, bench::kOneDay, 1.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, one_day_resonant_365d, bench::kOneDay, 365.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, half_day_resonant_1d, bench::kHalfDay, 1.0);
BENCHMARK_CAPTURE(BM_sgp4_FromEpoch, half_day_resonant_365d, bench::kHalfDay, 365.0);

BENCHMARK_CAPTURE(BM_sgp4_KeptState, one_day_resonant_1d, bench::kOneDay, 1.0);
BENCHMARK_CAPTURE(BM_sgp4_KeptState, one_day_resonant_365d, bench::kOneDay, 365.0);
BENCHMARK_CAPTURE(BM_sgp4_KeptState, half_day_resonant_1d, bench::kHalfDay, 1.0);
BENCHMARK_CAPTURE(BM_sgp4_KeptState, half_day_resonant_365d, bench::kHalfDay, 365.0);

}  // namespace
