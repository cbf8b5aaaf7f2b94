// The catalogue pass finder: whole in-process runs of skypasses::runSkypasses on the bundled catalogue
// (examples/catalogue/active-2023-11.txt, 8854 element sets) over the example observer (Paris,
// 35 m), 48 hours from 2023-11-19 00:00:00 UTC, minimum elevation 10 degrees, CSV to memory; and
// one evaluation of the search against the bare library step it is built from. The "Target"
// benchmarks measure the ratios the program is held to, pair by pair in one benchmark:
//   - the every-second scan (--exhaustive) over the default search on 300 element sets, one thread,
//     thread CPU time (at least 30);
//   - one thread over two on the whole catalogue, wall time (at least 1.7 on two cores);
//   - SecondEvaluator::at over sgp4 with a kept integrator state + gstime + ObserverLookAngles on
//     the same record and seconds, thread CPU time per evaluation (at most 1.1).
//   - the search in windows of two days over the search of the whole span at once, on the same 300
//     element sets, one thread, 30 days, thread CPU time (at most 1.05; over 48 hours, one window
//     each, the pair measures its own spread).
// The whole-catalogue run also reports its evaluations against the every-second scan's (counter
// "ratio", at most 1/50).
// The network benchmarks (search::searchCatalogue over stations, one thread, thread CPU time, the
// catalogue's every Nth element set or all of it) pair a network with one station (Paris):
//   - 100 stations spread over the inhabited latitudes (45 S to 60 N) over one: at most 25;
//   - 10 stations within 200 km of each other (around Paris) over one: at most 4;
// and report per output row the time (ns_per_row, yardstick_ns_per_row), the evaluations and the
// propagations, and per pass the evaluations inside passes (pass_evaluations_per_row).
// A horizon by azimuth over a flat minimum elevation at its least threshold (the whole catalogue,
// one thread, thread CPU time): at most 1.2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_elements.hpp"
#include "catalogue/catalogue.hpp"
#include "satellite/satellite.hpp"
#include "search/horizon.hpp"
#include "search/network_search.hpp"
#include "search/search.hpp"
#include "skypasses/skypasses.hpp"

namespace {

constexpr const char* kCataloguePath = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
constexpr std::int64_t kCatalogueSets = 8854;
constexpr std::size_t kSubsetSets = 300;      // element sets of the search-against-scan pair
constexpr std::size_t kSubsetStride = 29;     // every 29th of the catalogue, from the first
constexpr std::int64_t kEvaluations = 86400;  // seconds of one evaluation-cost pass
using satellite::kPi;

// The bundled catalogue as it is on disk, or empty when it cannot be read.
const std::string& catalogueText() {
  static const std::string text = [] {
    std::ifstream file(kCataloguePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return text;
}

// Every `stride`th element set of the three-line catalogue from the first, `count` of them, with
// their lines as they are (CR LF kept).
std::string everyNthSet(const std::string& text, std::size_t stride, std::size_t count) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    lines.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  std::string subset;
  for (std::size_t set = 0; set < count && 3 * set * stride + 2 < lines.size(); ++set)
    for (std::size_t line = 0; line < 3; ++line) subset += lines[3 * set * stride + line];
  return subset;
}

// One run of the program on `catalogue` (read as standard input) with the benchmarks' observer,
// span and minimum elevation, the CSV output kept in memory.
struct Run {
  int status = 0;
  std::string output;
  std::string messages;  // standard error
};

Run runProgram(const std::string& catalogue, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {
      "-",       "--location", "48.8566,2.3522,35", "--start", "2023-11-19 00:00:00",
      "--hours", "48",         "--min-elevation",   "10",      "--format",
      "csv"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::istringstream in(catalogue);
  std::ostringstream out;
  std::ostringstream err;
  Run run;
  run.status = skypasses::runSkypasses(args, in, out, err, skypasses::Environment{});
  run.output = std::move(out).str();
  run.messages = std::move(err).str();
  return run;
}

// The number after `label` at the start of a line of `text`, or -1.
std::int64_t statistic(const std::string& text, std::string_view label) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    if (line.substr(0, label.size()) == label) return std::stoll(std::string(line.substr(label.size())));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1;
}

// The whole catalogue with the default search on all cores, wall time; its evaluations against the
// every-second scan's.
void BM_skypasses_Catalogue(benchmark::State& state) {
  const std::string& catalogue = catalogueText();
  if (catalogue.empty()) return state.SkipWithError("the bundled catalogue cannot be read");
  Run run;
  for (auto _ : state) {
    run = runProgram(catalogue, {"--stats"});
    if (run.status != 0) return state.SkipWithError(run.messages.c_str());
  }
  const std::int64_t evaluations = statistic(run.messages, "evaluations: ");
  const std::int64_t exhaustive = statistic(run.messages, "exhaustive evaluations: ");
  state.counters["evaluations"] = static_cast<double>(evaluations);
  state.counters["exhaustive_evaluations"] = static_cast<double>(exhaustive);
  state.counters["ratio"] = static_cast<double>(evaluations) / static_cast<double>(exhaustive);
  state.counters["passes"] = static_cast<double>(std::count(run.output.begin(), run.output.end(), '\n') - 1);
  state.SetItemsProcessed(state.iterations() * kCatalogueSets);
}
BENCHMARK(BM_skypasses_Catalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

// Target: on the same 300 element sets, one thread, the every-second scan takes at least 30 times
// the default search (thread CPU time: one thread's team is the calling thread). The scan of 300
// sets takes about 20 s: one pair.
void BM_skypasses_Target_ExhaustiveOverSearch(benchmark::State& state) {
  const std::string subset = everyNthSet(catalogueText(), kSubsetStride, kSubsetSets);
  if (std::count(subset.begin(), subset.end(), '\n') != static_cast<std::ptrdiff_t>(3 * kSubsetSets))
    return state.SkipWithError("the bundled catalogue holds too few element sets");
  Run exhaustive;
  Run search;
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "set", kSubsetSets,
      [&] {
        exhaustive = runProgram(subset, {"--threads", "1", "--exhaustive"});
      },
      [&] {
        search = runProgram(subset, {"--threads", "1"});
      });
  if (exhaustive.status != 0 || search.status != 0) return state.SkipWithError("a run failed");
  if (exhaustive.output != search.output) state.SkipWithError("the two runs' outputs differ");
}
BENCHMARK(BM_skypasses_Target_ExhaustiveOverSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

// Target: on the whole catalogue the default search with one thread takes at least 1.7 times as
// long as with two (wall time, steady clock).
void BM_skypasses_Target_OneOverTwoThreads(benchmark::State& state) {
  const std::string& catalogue = catalogueText();
  if (catalogue.empty()) return state.SkipWithError("the bundled catalogue cannot be read");
  Run one;
  Run two;
  bench::reportPairedRatioOn(
      state, bench::wallSeconds, "set", kCatalogueSets,
      [&] {
        one = runProgram(catalogue, {"--threads", "1"});
      },
      [&] {
        two = runProgram(catalogue, {"--threads", "2"});
      });
  if (one.status != 0 || two.status != 0) return state.SkipWithError("a run failed");
  if (one.output != two.output) state.SkipWithError("the two runs' outputs differ");
}
BENCHMARK(BM_skypasses_Target_OneOverTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The CSV rows of `output` without their last three fields (mag, mag_time, age_days).
std::string withoutMagnitudes(const std::string& output) {
  std::string out;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    std::size_t cut = end;
    for (int field = 0; field < 3; ++field) cut = output.rfind(',', cut - 1);
    out.append(output, at, cut - at);
    out += '\n';
    at = end + 1;
  }
  return out;
}

// Target: the whole bundled catalogue with --visible and the bundled standard magnitudes costs at
// most 1.25 times the same run without magnitudes (the brightest second of each visible pass of the
// sets with a magnitude, by branch and bound), one thread, thread CPU time; the rows are the same
// but for the magnitude's columns.
void BM_skypasses_Target_MagnitudesOverNone(benchmark::State& state) {
  const std::string& catalogue = catalogueText();
  if (catalogue.empty()) return state.SkipWithError("the bundled catalogue cannot be read");
  const std::string list = std::string(SATELLITE_SOURCE_DIR) + "/data/qs.mag";
  Run with;
  Run without;
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "set", kCatalogueSets,
      [&] { with = runProgram(catalogue, {"--threads", "1", "--visible", "--magnitudes", list}); },
      [&] { without = runProgram(catalogue, {"--threads", "1", "--visible", "--no-magnitudes"}); });
  if (with.status != 0 || without.status != 0) return state.SkipWithError("a run failed");
  if (withoutMagnitudes(with.output) != withoutMagnitudes(without.output))
    return state.SkipWithError("the rows differ beyond the magnitude's columns");
}
BENCHMARK(BM_skypasses_Target_MagnitudesOverNone)->Unit(benchmark::kMillisecond)->Iterations(2);

// Target: the search in windows of two days costs at most 5 % more than one window over the whole
// span (each window restarts the search of every element set: one evaluation and its bounds), on
// the 300 element sets of the pair above, one thread, over 30 days; over 48 hours both are one window
// of the same work, so that figure shows the measurement's own spread.
void BM_skypasses_Target_WindowsOverOneSpan(benchmark::State& state) {
  const std::string subset = everyNthSet(catalogueText(), kSubsetStride, kSubsetSets);
  std::istringstream in(subset);
  std::vector<search::Target> targets;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    auto sat = catalogue::makeSatellite(item, "wgs72");
    if (item.error.empty() && sat.ok() && sat.value.Error == 0)
      targets.push_back(search::Target{sat.value, sat.value.satnum, item.name, item.position});
  });
  if (targets.size() != kSubsetSets)
    return state.SkipWithError("the bundled catalogue holds too few element sets");
  const satellite::Observer observer =
      satellite::MakeObserver(48.8566 * kPi / 180, 2.3522 * kPi / 180, 0.035);
  const search::Span span{1700352000, state.range(0) * 3600 + 1};  // from 2023-11-19 00:00:00 UTC
  std::vector<search::PassRow> windowedRows;
  std::vector<search::PassRow> wholeRows;
  auto searchWith = [&](std::int64_t windowSeconds, std::vector<search::PassRow>& rows) {
    search::CatalogueSettings settings;
    settings.windowSeconds = windowSeconds;
    search::CatalogueSinks sinks;
    rows.clear();
    sinks.rows = [&](std::vector<search::PassRow>&& batch) {
      rows.insert(rows.end(), batch.begin(), batch.end());
    };
    search::searchCatalogue(targets, observer, span, settings, sinks);
  };
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "set", kSubsetSets,
      [&] { searchWith(search::CatalogueSettings{}.windowSeconds, windowedRows); },
      [&] { searchWith(span.count, wholeRows); });
  if (windowedRows.size() != wholeRows.size()) state.SkipWithError("the two searches' rows differ");
}
BENCHMARK(BM_skypasses_Target_WindowsOverOneSpan)
    ->Arg(48)
    ->Arg(720)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Every `stride`th element set of the bundled catalogue, initialised as skypasses does.
std::vector<search::Target> catalogueTargets(std::size_t stride) {
  std::istringstream in(catalogueText());
  std::vector<search::Target> targets;
  std::size_t index = 0;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (index++ % stride != 0) return;
    auto sat = catalogue::makeSatellite(item, "wgs72");
    if (item.error.empty() && sat.ok() && sat.value.Error == 0)
      targets.push_back(search::Target{sat.value, sat.value.satnum, item.name, item.position});
  });
  return targets;
}

search::Station benchStation(const std::string& name, double latDeg, double lonDeg, double altM) {
  return search::Station{name, satellite::MakeObserver(latDeg * kPi / 180, lonDeg * kPi / 180, altM / 1000), 10, nullptr};
}

// A station's name: a letter and a number.
std::string numbered(char letter, int number) {
  std::string name(1, letter);
  name += std::to_string(number);
  return name;
}

// 100 stations over the inhabited latitudes, 45 S to 60 N: a Fibonacci lattice over that band's
// area (equal areas a station), 100 m up.
std::vector<search::Station> spreadStations() {
  std::vector<search::Station> stations;
  constexpr int kCount = 100;
  const double low = std::sin(-45 * kPi / 180);
  const double high = std::sin(60 * kPi / 180);
  const double golden = (1 + std::sqrt(5.0)) / 2;
  for (int i = 0; i < kCount; ++i) {
    const double z = low + (high - low) * (i + 0.5) / kCount;
    const double turns = i / golden;
    stations.push_back(benchStation(numbered('S', i), std::asin(z) * 180 / kPi,
                                    (turns - std::floor(turns)) * 360 - 180, 100));
  }
  return stations;
}

// 10 stations within 200 km of each other: Paris and nine on a circle of 90 km around it.
std::vector<search::Station> nearStations() {
  std::vector<search::Station> stations = {benchStation("P0", 48.8566, 2.3522, 50)};
  for (int i = 1; i < 10; ++i) {
    const double angle = 2 * kPi * i / 9;
    stations.push_back(benchStation(numbered('P', i), 48.8566 + 90 / 111.2 * std::cos(angle),
                                    2.3522 + 90 / (111.2 * std::cos(48.8566 * kPi / 180)) * std::sin(angle), 50));
  }
  return stations;
}

// A network against one station (Paris, the same search through the one-observer path), on the
// bundled catalogue's every range(0)th element set, 48 hours, 10 degrees, one thread.
void networkOverOne(benchmark::State& state, const std::vector<search::Station>& stations) {
  if (catalogueText().empty()) return state.SkipWithError("the bundled catalogue cannot be read");
  const std::vector<search::Target> targets = catalogueTargets(static_cast<std::size_t>(state.range(0)));
  const search::Span span{1700352000, 48 * 3600 + 1};  // from 2023-11-19 00:00:00 UTC
  const search::Station paris = benchStation("Paris", 48.8566, 2.3522, 35);
  search::CatalogueSettings settings;
  settings.threads = 1;
  search::CatalogueSummary network;
  search::CatalogueSummary one;
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "set", static_cast<std::int64_t>(targets.size()),
      [&] { network = search::searchCatalogue(targets, stations, span, settings, {}); },
      [&] { one = search::searchCatalogue(targets, paris.observer, span, settings, {}); });
  const double sets = static_cast<double>(targets.size());
  const double rows = static_cast<double>(network.rows);
  const double oneRows = static_cast<double>(one.rows);
  state.counters["rows"] = rows;
  state.counters["yardstick_rows"] = oneRows;
  state.counters["ns_per_row"] = state.counters["ns_per_set"] * sets / rows;
  state.counters["yardstick_ns_per_row"] = state.counters["yardstick_ns_per_set"] * sets / oneRows;
  state.counters["evaluations_per_row"] = static_cast<double>(network.evaluations) / rows;
  state.counters["propagations_per_row"] = static_cast<double>(network.propagations) / rows;
  state.counters["pass_evaluations_per_row"] = static_cast<double>(network.passEvaluations) / rows;
  state.counters["yardstick_evaluations_per_row"] = static_cast<double>(one.evaluations) / oneRows;
  state.counters["yardstick_pass_evaluations_per_row"] = static_cast<double>(one.passEvaluations) / oneRows;
}

// Target: 100 stations spread over the inhabited latitudes cost at most 25 times one station.
void BM_skypasses_Target_HundredStationsOverOne(benchmark::State& state) {
  networkOverOne(state, spreadStations());
}
BENCHMARK(BM_skypasses_Target_HundredStationsOverOne)->Arg(29)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Target: 10 stations within 200 km of each other cost at most 4 times one station.
void BM_skypasses_Target_NearStationsOverOne(benchmark::State& state) {
  networkOverOne(state, nearStations());
}
BENCHMARK(BM_skypasses_Target_NearStationsOverOne)->Arg(29)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One day of whole seconds from a day after the element set's epoch, as the search evaluates them
// (SecondEvaluator::at) and as the bare library calls compute them: sgp4 with a kept resonance
// integrator state, gstime of the second's Julian date and ObserverLookAngles, minutes and Julian
// dates derived beforehand.
class EvaluationPair {
 public:
  explicit EvaluationPair(const bench::ElementSet& set)
      : sat_(satellite::tryTLEToSatExactEpoch(set.line1, set.line2, "wgs72").value),
        observer_(satellite::MakeObserver(bench::kObserverLatitudeDeg * kPi / 180,
                                          bench::kObserverLongitudeDeg * kPi / 180, 0.035)) {
    const auto epoch = static_cast<search::Seconds>((sat_.jdsatepoch - 2440587.5) * 86400.0);
    span_ = {epoch + 86400, kEvaluations};
    satellite::Satellite probe = sat_;
    search::SecondEvaluator clock(probe, observer_, span_);
    for (std::int64_t k = 0; k < kEvaluations; ++k) {
      minutes_.push_back(clock.minutesSinceEpoch(span_.start + k));
      julianDates_.push_back(search::julianDate(span_.start + k));
    }
  }

  bool ok() const { return sat_.Error == 0; }

  void evaluator() {
    satellite::Satellite working = sat_;
    search::SecondEvaluator evaluate(working, observer_, span_);
    for (std::int64_t k = 0; k < kEvaluations; ++k) {
      search::SecondEvaluator::Evaluation e = evaluate.at(k);
      benchmark::DoNotOptimize(e);
    }
  }

  void bareStep() {
    satellite::Satellite working = sat_;
    satellite::IntegratorState state;
    for (std::size_t k = 0; k < minutes_.size(); ++k) {
      satellite::PosVel pv = satellite::sgp4(working, minutes_[k], state);
      satellite::LookAngles look =
          satellite::ObserverLookAngles(observer_, pv.position, satellite::gstime(julianDates_[k]));
      benchmark::DoNotOptimize(pv);
      benchmark::DoNotOptimize(look);
    }
  }

 private:
  satellite::Satellite sat_;
  satellite::Observer observer_;
  search::Span span_;
  std::vector<double> minutes_;
  std::vector<double> julianDates_;
};

// Target: one evaluation costs at most 1.1 times the bare library step (thread CPU time).
void BM_skypasses_Target_EvaluationOverBareStep(benchmark::State& state, const bench::ElementSet& set) {
  EvaluationPair pair(set);
  if (!pair.ok()) return state.SkipWithError("the element set does not initialise");
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "evaluation", kEvaluations, [&] { pair.evaluator(); },
      [&] { pair.bareStep(); });
}
BENCHMARK_CAPTURE(BM_skypasses_Target_EvaluationOverBareStep, near_earth, bench::kNearEarth)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_skypasses_Target_EvaluationOverBareStep, geostationary, bench::kOneDay)
    ->Unit(benchmark::kMillisecond);

// A horizon by azimuth against a flat minimum at the horizon's least threshold, on the whole
// bundled catalogue, Paris, 48 hours, one thread, thread CPU time (at most 1.2): range(0) picks the
// horizon, range(1) refraction (1) or none (0).
struct BenchHorizon {
  const char* text;
  double minElevation;  // of the horizon's run
  double lowest;        // the least threshold: the flat run's minimum elevation
};
const BenchHorizon kBenchHorizons[] = {
    // A street running east-west: walls of 50 degrees, open to 4 and 6 degrees along the street.
    {"0 50\n80 50\n86 4\n94 4\n100 50\n260 50\n266 6\n274 6\n280 50\n", 0, 4},
    // A valley with a wall of 40 degrees to the south, 3 degrees elsewhere; minimum 5.
    {"0 3\n90 3\n110 40\n250 40\n270 3\n", 5, 5},
    // Trees and roofs: 8 to 25 degrees all round.
    {"0 12\n30 20\n45 8\n90 15\n120 25\n160 10\n200 18\n250 9\n300 22\n340 14\n", 0, 8},
};

void BM_skypasses_Target_HorizonOverFlat(benchmark::State& state) {
  if (catalogueText().empty()) return state.SkipWithError("the bundled catalogue cannot be read");
  const std::vector<search::Target> targets = catalogueTargets(1);
  const BenchHorizon& h = kBenchHorizons[state.range(0)];
  std::istringstream text(h.text);
  satellite::Result<search::Horizon> horizon = search::readHorizon(text, "horizon");
  if (!horizon.ok()) return state.SkipWithError(horizon.error.c_str());
  const search::Span span{1700352000, 48 * 3600 + 1};  // from 2023-11-19 00:00:00 UTC
  const satellite::Observer paris = satellite::MakeObserver(48.8566 * kPi / 180, 2.3522 * kPi / 180, 0.035);
  search::CatalogueSettings flat;
  flat.threads = 1;
  flat.search.minElevation = h.lowest;
  if (state.range(1) != 0) flat.search.refraction = search::Atmosphere{};
  search::CatalogueSettings withHorizon = flat;
  withHorizon.search.minElevation = h.minElevation;
  withHorizon.search.horizon = std::make_shared<const search::Horizon>(std::move(horizon.value));
  search::CatalogueSummary measured, yardstick;
  bench::reportPairedRatioOn(
      state, bench::threadCpuSeconds, "set", static_cast<std::int64_t>(targets.size()),
      [&] { measured = search::searchCatalogue(targets, paris, span, withHorizon, {}); },
      [&] { yardstick = search::searchCatalogue(targets, paris, span, flat, {}); });
  state.counters["rows"] = static_cast<double>(measured.rows);
  state.counters["yardstick_rows"] = static_cast<double>(yardstick.rows);
  state.counters["evaluations"] = static_cast<double>(measured.evaluations);
  state.counters["yardstick_evaluations"] = static_cast<double>(yardstick.evaluations);
}
BENCHMARK(BM_skypasses_Target_HorizonOverFlat)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
