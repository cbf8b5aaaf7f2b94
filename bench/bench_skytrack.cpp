// The live tracker: the work of one tick and the accuracy of its clock.
//   - SkytrackState: one second of the satellite (SecondEvaluator's propagation and look angles, the
//     range rate, the sub-satellite point, the Sun and the shadow) with both Doppler frequencies and
//     the CSV and JSON records, for the ISS over Paris;
//   - SkytrackRun: whole in-process runs of skytrack::runSkytrack over an hour on a clock that never
//     waits (CSV records, no daemons): the per-tick cost with the next-pass search and the rotator's
//     planning amortised (time per item = per tick);
//   - SkytrackStationTicks: station::Station::tick, the path another program drives the tracking by,
//     for the ISS over Paris second by second without hardware (time per item = per tick, the
//     next-pass search and the planning amortised over the hour);
//   - SkytrackClockTicks: the system clock's ticks: how far after each whole UTC second the tracker
//     wakes (counters max_ms and mean_ms). SKYTRACK_CLOCK_TICKS sets the ticks (default 3; 120 for
//     two minutes, 600 for ten).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/lookfile.hpp"
#include "skytrack/skytrack.hpp"

namespace {

constexpr const char* kCataloguePath = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
using satellite::kPi;

satellite::Satellite iss() {
  satellite::Satellite sat;
  std::ifstream file(kCataloguePath);
  catalogue::readCatalogue(file, [&](catalogue::CatalogueItem&& item) {
    if (item.error.empty() && item.satnum == 25544) sat = catalogue::makeSatellite(item, "wgs72").value;
  });
  return sat;
}

void SkytrackState(benchmark::State& state) {
  const satellite::Observer paris = satellite::MakeObserver(48.8566 * kPi / 180, 2.3522 * kPi / 180, 0.035);
  station::Sky sky(iss(), paris);
  search::Seconds t = catalogue::parseTimeStamp("2023-11-19 00:00:00").value;
  std::size_t bytes = 0;
  for (auto _ : state) {
    station::Record r;
    r.state = sky.at(t++);
    r.downlinkHz = std::llround(radio::dopplerDownlinkHz(145.8e6, r.state.rangeRate));
    r.uplinkHz = std::llround(radio::dopplerUplinkHz(437.8e6, r.state.rangeRate));
    bytes += station::formatCsv(r).size() + station::formatJson(r).size();
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(SkytrackState);

void SkytrackRun(benchmark::State& state) {
  const std::vector<std::string> args = {
      kCataloguePath, "--satellite", "25544",      "--location", "48.8566,2.3522,35", "--format", "csv",
      "--duration",   "3600",        "--downlink", "145.8"};
  const double start = static_cast<double>(catalogue::parseTimeStamp("2023-11-19 00:00:00").value);
  for (auto _ : state) {
    station::SteppedClock clock(start);
    skytrack::Environment environment;
    environment.clock = &clock;
    std::istringstream in;
    std::ostringstream out, err;
    benchmark::DoNotOptimize(skytrack::runSkytrack(args, in, out, err, environment));
  }
  state.SetItemsProcessed(state.iterations() * 3601);
}
BENCHMARK(SkytrackRun)->Unit(benchmark::kMillisecond);

void SkytrackStationTicks(benchmark::State& state) {
  station::StationSetup setup;
  setup.latitude = 48.8566;
  setup.longitude = 2.3522;
  setup.altitude = 35;
  const station::TrackTarget target{iss(), "ISS (ZARYA)", 145.8, 437.8, std::nullopt, std::nullopt};
  const search::Seconds start = catalogue::parseTimeStamp("2023-11-19 00:00:00").value;
  constexpr search::Seconds kTicks = 3600;
  for (auto _ : state) {
    station::Station station(setup);
    station.track(target);
    for (search::Seconds t = start; t < start + kTicks; ++t)
      benchmark::DoNotOptimize(station.tick(t, static_cast<double>(t), 0, HUGE_VAL));
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
}
BENCHMARK(SkytrackStationTicks)->Unit(benchmark::kMillisecond);

void SkytrackClockTicks(benchmark::State& state) {
  const char* setting = std::getenv("SKYTRACK_CLOCK_TICKS");
  const int ticks = setting ? std::max(1, std::atoi(setting)) : 3;
  station::SystemClock clock;
  const std::atomic<bool> stop{false};
  double worst = 0, total = 0;
  for (auto _ : state) {
    double tick = std::ceil(clock.now());
    for (int i = 0; i < ticks; ++i, ++tick) {
      clock.sleepUntil(tick, stop);
      const double late = clock.now() - tick;
      worst = std::max(worst, late);
      total += late;
    }
  }
  state.counters["max_ms"] = worst * 1000;
  state.counters["mean_ms"] = total * 1000 / ticks;
}
BENCHMARK(SkytrackClockTicks)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
