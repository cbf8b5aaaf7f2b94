// The epoch tracker: a whole run in-process (45000 lines to a temporary file) and its bare work,
// the kit's position and look angle for the same 45000 steps without formatting or output, and the
// ratio of the two measured pair by pair ("Target").
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_elements.hpp"
#include "epochtrack/epochtrack.hpp"

namespace {

constexpr std::int64_t kRunLines = 45000;

// The kit's objects and the epoch, built once as the program builds them before its loop.
struct Inputs {
  explicit Inputs(const bench::ElementSet& set)
      : elements(epochtrack::kit::makeElementSet(set.name, set.line1, set.line2)),
        orbit(elements),
        site(epochtrack::kit::makeSite(bench::kObserverLatitudeDeg, bench::kObserverLongitudeDeg, 0.0)),
        epochSeconds(epochtrack::parseEpochSeconds(elements.line1)) {}
  epochtrack::kit::ElementSet elements;
  epochtrack::kit::Orbit orbit;
  epochtrack::kit::Site site;
  std::int64_t epochSeconds;
};

// The tracking loop of a run into a temporary file, created (or emptied) as the program does.
// False when the run failed.
bool wholeRun(Inputs& in, const bench::TemporaryFile& output) {
  epochtrack::OutputFile out(output.name());
  auto failure = epochtrack::trackLookAngles(in.orbit, in.site, in.epochSeconds, out);
  return out.close() && !failure;
}

// The kit's position and look angle of the same steps.
void bareLoop(Inputs& in) {
  for (double step = 0.0; step < static_cast<double>(kRunLines); step += 1.0) {
    epochtrack::kit::Position position = in.orbit.positionAt(step / 60.0);
    epochtrack::kit::LookAngle look = epochtrack::kit::lookAngle(in.site, position);
    benchmark::DoNotOptimize(look);
  }
}

void BM_epochtrack_Run(benchmark::State& state, const bench::ElementSet& set) {
  Inputs in(set);
  bench::TemporaryFile output("satellite_bench_epochtrack");
  for (auto _ : state) {
    if (!wholeRun(in, output)) state.SkipWithError("the run failed");
  }
  bench::reportLines(state, kRunLines);
}

void BM_epochtrack_BareLoop(benchmark::State& state, const bench::ElementSet& set) {
  Inputs in(set);
  for (auto _ : state) bareLoop(in);
  bench::reportLines(state, kRunLines);
}

// Target: a whole run costs at most 1.15 times its bare loop.
void BM_epochtrack_Target_RunOverBareLoop(benchmark::State& state, const bench::ElementSet& set) {
  Inputs in(set);
  bench::TemporaryFile output("satellite_bench_epochtrack");
  bench::reportPairedRatio(
      state, kRunLines, [&] { wholeRun(in, output); }, [&] { bareLoop(in); });
}

BENCHMARK_CAPTURE(BM_epochtrack_Run, near_earth, bench::kNearEarth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_BareLoop, near_earth, bench::kNearEarth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_Run, geostationary, bench::kOneDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_BareLoop, geostationary, bench::kOneDay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_Target_RunOverBareLoop, near_earth, bench::kNearEarth)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_epochtrack_Target_RunOverBareLoop, geostationary, bench::kOneDay)
    ->Unit(benchmark::kMillisecond);

}  // namespace
