// The transit search (search::searchTransits) on the bundled catalogue (examples/catalogue/
// active-2023-11.txt, 8854 element sets) over the example observer (Paris, 35 m), radius 50 km,
// both bodies, from 2023-11-19 00:00:00 UTC:
//   - the whole catalogue for 7 days against the pass search of the same span (search::
//     searchCatalogue, minimum elevation 10 degrees), one thread each, thread CPU time, paired
//     (target: at most 3);
//   - the space station alone for 30 days, one thread, wall time (target: well under a second).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_elements.hpp"
#include "catalogue/catalogue.hpp"
#include "search/search.hpp"
#include "search/transits.hpp"

namespace {

constexpr const char* kCataloguePath = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
constexpr search::Seconds kStart = 1700352000;  // 2023-11-19 00:00:00 UTC

// The catalogue's element sets (or those of one catalogue number) as search targets.
std::vector<search::Target> targets(std::int64_t only = 0) {
  std::ifstream in(kCataloguePath, std::ios::binary);
  std::vector<search::Target> out;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (only != 0 && item.satnum != only) return;
    satellite::Result<search::Target> target = search::searchTarget(item);
    if (target.ok()) out.push_back(std::move(target.value));
  });
  return out;
}

const satellite::Observer& paris() {
  static const satellite::Observer observer = search::makeObserver(48.8566, 2.3522, 35);
  return observer;
}

// Target: the transits of the whole catalogue over 7 days cost at most 3 times its passes.
void BM_transits_Target_CatalogueOverPasses(benchmark::State& state) {
  const std::vector<search::Target> all = targets();
  if (all.empty()) return state.SkipWithError("the bundled catalogue cannot be read");
  const search::Span span = search::spanOfHours(kStart, 7 * 24);
  search::CatalogueSettings passSettings;
  passSettings.threads = 1;
  std::size_t events = 0, passes = 0;
  std::int64_t evaluations = 0, passEvaluations = 0;
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "set", static_cast<std::int64_t>(all.size()),
      [&] {
        const search::TransitSummary s = search::searchTransits(all, paris(), span, search::TransitSettings{}, 1);
        events = s.rows.size();
        evaluations = s.evaluations;
      },
      [&] {
        const search::CatalogueSummary s = search::searchCatalogue(all, paris(), span, passSettings, {});
        passes = s.rows;
        passEvaluations = s.evaluations;
      });
  state.counters["events"] = static_cast<double>(events);
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["evaluations"] = static_cast<double>(evaluations);
  state.counters["pass_evaluations"] = static_cast<double>(passEvaluations);
}
BENCHMARK(BM_transits_Target_CatalogueOverPasses)->Unit(benchmark::kMillisecond)->Iterations(1);

// Target: the space station alone over 30 days in well under a second.
void BM_transits_SpaceStation30Days(benchmark::State& state) {
  const std::vector<search::Target> iss = targets(25544);
  if (iss.size() != 1) return state.SkipWithError("the bundled catalogue holds no space station");
  const search::Span span = search::spanOfHours(kStart, 30 * 24);
  std::size_t events = 0;
  for (auto _ : state) events = search::searchTransits(iss, paris(), span, search::TransitSettings{}, 1).rows.size();
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_transits_SpaceStation30Days)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
