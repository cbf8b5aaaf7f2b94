// Batches: the bundled catalogue (8854 sets) at 1440 shared times one minute apart from
// 2023-11-19 00:00 UTC, the fast path against the exact one, each pair run in turn in one benchmark
// (counter "ratio" = exact time / fast time, so the speed-up), on one thread: near-Earth sets,
// deep-space sets, the whole catalogue (propagations a second) and look angles; then the fast path on
// every core against one thread (counter "scaling" = speed-up / threads). The outputs are written in
// chunks of kChunk sets, the caller's arrays reused, as a caller that keeps little memory does.
#include <omp.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_elements.hpp"
#include "catalogue/catalogue.hpp"
#include "satellite/batch.hpp"

namespace {

using satellite::BatchOptions;
using satellite::BatchPath;
using satellite::BatchTimes;
using satellite::Satellite;

constexpr std::size_t kTimes = 1440;
constexpr std::size_t kChunk = 256;
// On many threads a chunk is a whole catalogue's worth of blocks per thread and more.
constexpr std::size_t kWideChunk = 2048;
constexpr satellite::UtcMicros kStart = 1700352000LL * 1000000;  // 2023-11-19 00:00:00 UTC

struct Catalogue {
  std::vector<Satellite> sets;
  std::vector<const Satellite*> all, nearEarth, deepSpace;
  std::vector<satellite::UtcMicros> times;
};

const Catalogue& bundled() {
  static const Catalogue c = [] {
    Catalogue out;
    std::ifstream in(SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt");
    catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
      if (!item.error.empty()) return;
      satellite::Result<Satellite> sat = catalogue::makeSatellite(item, "wgs72");
      if (sat.ok() && sat.value.Error == 0) out.sets.push_back(std::move(sat.value));
    });
    for (const Satellite& s : out.sets) {
      out.all.push_back(&s);
      (s.method == "d" ? out.deepSpace : out.nearEarth).push_back(&s);
    }
    for (std::size_t j = 0; j < kTimes; ++j)
      out.times.push_back(kStart + static_cast<satellite::UtcMicros>(j) * 60 * 1000000);
    return out;
  }();
  return c;
}

// Output arrays for one chunk, reused from chunk to chunk.
struct Outputs {
  std::size_t chunk;
  std::vector<double> r, v, az, el, rg, rr;
  std::vector<std::int64_t> error;
  explicit Outputs(std::size_t sets = kChunk)
      : chunk(sets), r(sets * kTimes * 3), v(sets * kTimes * 3), az(sets * kTimes), el(sets * kTimes),
        rg(sets * kTimes), rr(sets * kTimes), error(sets * kTimes) {}
};

void propagateAll(const std::vector<const Satellite*>& sets, Outputs& out, BatchPath path, int threads) {
  const std::vector<satellite::UtcMicros>& t = bundled().times;
  for (std::size_t first = 0; first < sets.size(); first += out.chunk) {
    const std::size_t n = std::min(out.chunk, sets.size() - first);
    satellite::propagateBatch(sets.data() + first, n, BatchTimes::shared(t.data(), t.size()),
                              {out.r.data(), out.v.data(), out.error.data()}, BatchOptions{path, threads});
  }
  benchmark::DoNotOptimize(out.r.data());
}

void lookAll(const std::vector<const Satellite*>& sets, Outputs& out, BatchPath path, int threads) {
  static const satellite::Observer paris =
      satellite::MakeObserver(bench::kObserver.Latitude, bench::kObserver.Longitude, 0.035);
  const std::vector<satellite::UtcMicros>& t = bundled().times;
  for (std::size_t first = 0; first < sets.size(); first += kChunk) {
    const std::size_t n = std::min(kChunk, sets.size() - first);
    satellite::lookAnglesBatch(paris, sets.data() + first, n, BatchTimes::shared(t.data(), t.size()),
                               {out.az.data(), out.el.data(), out.rg.data(), out.rr.data(), out.error.data()},
                               BatchOptions{path, threads});
  }
  benchmark::DoNotOptimize(out.az.data());
}

enum class Which { NearEarth, DeepSpace, All };

const std::vector<const Satellite*>& setsOf(Which which) {
  const Catalogue& c = bundled();
  return which == Which::NearEarth ? c.nearEarth : which == Which::DeepSpace ? c.deepSpace : c.all;
}

// Exact over fast on one thread ("ratio" is the speed-up), per propagation.
void BM_batch_FastOverExact(benchmark::State& state, Which which) {
  const std::vector<const Satellite*>& sets = setsOf(which);
  Outputs out;
  const std::int64_t steps = static_cast<std::int64_t>(sets.size() * kTimes);
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "step", steps, [&] { propagateAll(sets, out, BatchPath::Exact, 1); },
      [&] { propagateAll(sets, out, BatchPath::Fast, 1); });
  state.counters["fast_steps_per_s"] = 1e9 / state.counters["yardstick_ns_per_step"];
  state.counters["sets"] = static_cast<double>(sets.size());
  state.counters["lanes"] = satellite::currentFastTarget().lanes;
}

void BM_batch_LookAnglesFastOverExact(benchmark::State& state) {
  const std::vector<const Satellite*>& sets = bundled().all;
  Outputs out;
  const std::int64_t steps = static_cast<std::int64_t>(sets.size() * kTimes);
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "step", steps, [&] { lookAll(sets, out, BatchPath::Exact, 1); },
      [&] { lookAll(sets, out, BatchPath::Fast, 1); });
  state.counters["fast_steps_per_s"] = 1e9 / state.counters["yardstick_ns_per_step"];
}

// One thread over `threads` (0: every core), wall clock, the fast path ("scaling" = speed-up /
// threads). The machine's load average is printed beside it.
void BM_batch_FastAllCores(benchmark::State& state) {
  const std::vector<const Satellite*>& sets = bundled().all;
  Outputs out(kWideChunk);
  const int cores = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
  const std::int64_t steps = static_cast<std::int64_t>(sets.size() * kTimes);
  bench::reportPairedRatioOn(
      state, bench::wallSeconds, "step", steps, [&] { propagateAll(sets, out, BatchPath::Fast, 1); },
      [&] { propagateAll(sets, out, BatchPath::Fast, cores); });
  state.counters["cores"] = cores;
  state.counters["scaling"] = state.counters["ratio"] / cores;
  state.counters["all_cores_steps_per_s"] = 1e9 / state.counters["yardstick_ns_per_step"];
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load_average"] = load[0];
}

BENCHMARK_CAPTURE(BM_batch_FastOverExact, near_earth, Which::NearEarth)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_batch_FastOverExact, deep_space, Which::DeepSpace)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_batch_FastOverExact, catalogue, Which::All)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_batch_LookAnglesFastOverExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_batch_FastAllCores)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
