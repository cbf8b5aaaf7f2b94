// The epoch tracker: a whole run in-process (45000 lines to a temporary file) and its bare work,
// the kit's position and look angle for the same 45000 steps without formatting or output.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_elements.hpp"
#include "epochtrack/epochtrack.hpp"

namespace {

constexpr std::int64_t kRunLines = 45000;

struct Run {
  epochtrack::kit::Orbit orbit;
  epochtrack::kit::Site site;
  std::int64_t epochSeconds;
};

Run makeRun(const bench::ElementSet& set) {
  epochtrack::kit::ElementSet elements = epochtrack::kit::makeElementSet(set.name, set.line1, set.line2);
  return {epochtrack::kit::Orbit(elements),
          epochtrack::kit::makeSite(bench::kObserverLatitudeDeg, bench::kObserverLongitudeDeg, 0.0),
          epochtrack::parseEpochSeconds(elements.line1)};
}

void BM_epochtrack_Run(benchmark::State& state, const bench::ElementSet& set) {
  Run run = makeRun(set);
  bench::TemporaryFile output("satellite_bench_epochtrack");
  for (auto _ : state) {
    epochtrack::OutputFile out(output.name());
    auto failure = epochtrack::trackLookAngles(run.orbit, run.site, run.epochSeconds, out);
    if (!out.close() || failure) state.SkipWithError("the run failed");
  }
  bench::reportLines(state, kRunLines);
}

void BM_epochtrack_BareLoop(benchmark::State& state, const bench::ElementSet& set) {
  Run run = makeRun(set);
  for (auto _ : state) {
    for (double step = 0.0; step < static_cast<double>(kRunLines); step += 1.0) {
      epochtrack::kit::Position position = run.orbit.positionAt(step / 60.0);
      epochtrack::kit::LookAngle look = epochtrack::kit::lookAngle(run.site, position);
      benchmark::DoNotOptimize(look);
    }
  }
  bench::reportLines(state, kRunLines);
}

BENCHMARK_CAPTURE(BM_epochtrack_Run, near_earth, bench::kNearEarth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_BareLoop, near_earth, bench::kNearEarth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_Run, geostationary, bench::kOneDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_BareLoop, geostationary, bench::kOneDay)->Unit(benchmark::kMillisecond);

}  // namespace
