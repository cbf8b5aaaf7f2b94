// skyweb's sky of the current second: every element set of the bundled catalogue
// (examples/catalogue/active-2023-11.txt, 8854 sets) propagated to one clock second for the
// observer of the tests (52 N, 4 E), as the server does once a second for /api/now and every
// stream (at most 20 ms a second of clock); and the body of /api/now built from it (the satellites
// above the horizon, about 800, with skytrack's record values), the magnitudes from the bundled
// observers' list (data/qs.mag) as the server reads it by default.
#include <benchmark/benchmark.h>

#include "skyweb/skyweb.hpp"

namespace {

constexpr const char* kCataloguePath = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
constexpr const char* kMagnitudesPath = SATELLITE_SOURCE_DIR "/data/qs.mag";
constexpr skyweb::Seconds kStart = 1700336400;  // 2023-11-18 19:40:00 UTC
using satellite::kPi;

const std::shared_ptr<skyweb::Catalogue>& catalogue() {
  static const auto read = [] {
    magnitude::Table magnitudes;
    magnitude::readMagnitudeFile(kMagnitudesPath, magnitudes, [](const std::string&) {});
    return skyweb::readCatalogueFile(kCataloguePath, magnitudes);
  }();
  return read.value;
}

satellite::Observer observer() {
  return satellite::MakeObserver(52 * kPi / 180, 4 * kPi / 180, 0);
}

// One clock second after another, as the ticker asks for them.
void BM_SkyOfOneSecond(benchmark::State& state) {
  skyweb::SkyComputer sky(catalogue(), observer());
  skyweb::Seconds time = kStart;
  std::size_t entries = 0;
  for (auto _ : state) {
    const auto snapshot = sky.at(time++);
    entries = snapshot->entries.size();
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["sets"] = static_cast<double>(entries);
}
BENCHMARK(BM_SkyOfOneSecond)->Unit(benchmark::kMillisecond);

void BM_NowBody(benchmark::State& state) {
  skyweb::SkyComputer sky(catalogue(), observer());
  const auto snapshot = sky.at(kStart);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string body = skyweb::nowBody(*snapshot, 0, {});
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NowBody)->Unit(benchmark::kMillisecond);

}  // namespace
