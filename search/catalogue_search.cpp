// The catalogue search over windows (see search.hpp), and the target of a catalogue item.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "catalogue/catalogue.hpp"
#include "search/search.hpp"
#include "search/network_search.hpp"
#include "search/station_search.hpp"

namespace search {

namespace {

constexpr std::string_view kUpAtStart = "up at start";
constexpr std::string_view kUpAtEnd = "up at end";
constexpr std::string_view kUpAtBoth = "up at start and end";
constexpr std::string_view kStopped = "stopped: ";

// A pass of one station.
struct StationPass {
  std::size_t station = 0;
  Pass pass;
};

// Where the search of one target stands between windows.
struct TargetState {
  Seconds searchedTo = 0;         // the first second not yet searched
  std::vector<StationPass> open;  // passes under way at searchedTo - 1, not yet ended, by station
  // A pass waits here when its target was searched ahead of the others: searchAll takes it only in
  // the round whose window holds its acquisition.
  std::vector<StationPass> ended;  // passes found whose rows are not yet handed over
  bool failed = false;
  Seconds failureTime = 0;
  std::string failure;
};

// What the searches of one thread performed, per station, and the stations' skies as its
// searches proved them (emptied at each window: the sky is the same for every element set).
struct Counts {
  std::vector<std::int64_t> evaluations;
  std::vector<std::int64_t> exhaustive;
  std::int64_t propagations = 0;
  std::int64_t passEvaluations = 0;
  std::vector<detail::SkyMemo> skies;
};

// A row's place in the output: acquisition, station, catalogue number, position in the catalogue;
// and where its pass is kept (the target and the pass among its ended ones).
struct RowKey {
  Seconds acquisition = 0;
  std::size_t station = 0;
  std::int64_t satnum = 0;
  std::size_t position = 0;
  std::uint32_t target = 0;
  std::uint32_t pass = 0;
  bool operator<(const RowKey& o) const {
    return std::tie(acquisition, station, satnum, position) < std::tie(o.acquisition, o.station, o.satnum, o.position);
  }
};

// Whether a pass that began before `windowEnd` is still under way where the search stands.
bool awaited(const TargetState& state, Seconds windowEnd) {
  return std::any_of(state.open.begin(), state.open.end(),
                     [&](const StationPass& p) { return p.pass.events.acquisition.time < windowEnd; });
}

// Rows handed over at a time.
constexpr std::size_t kRowBatch = 1 << 16;

// The stations searched and how: one observer alone through findPasses, a network through
// findNetworkPasses.
struct Network {
  // Held by reference, so the caller's vector must outlive the Network; both searchCatalogue
  // overloads keep theirs alive until searchAll returns.
  const std::vector<Station>& stations;
  const StationIndex* index = nullptr;  // nothing: one observer, stations[0]
};

// Searches one target from state.searchedTo to `windowEnd` (not included).
void searchWindow(const Target& target, const Network& network, Span span, Seconds windowEnd,
                  const CatalogueSettings& settings, TargetState& state, Counts& counts) {
  const Seconds spanEnd = span.start + span.count;
  const Span window{state.searchedTo, windowEnd - state.searchedTo};
  satellite::Satellite working = target.sat;
  SearchSettings searchSettings = settings.search;
  searchSettings.standardMagnitude = target.standardMagnitude;
  std::vector<SatelliteResult> results;
  if (network.index == nullptr) {
    const Pass* open = state.open.empty() ? nullptr : &state.open.front().pass;
    results.push_back(detail::findPassesAfter(working, network.stations.front().observer, window,
                                              searchSettings, open, &counts.skies[0]));
    counts.propagations += results.back().evaluations;
  } else {
    std::vector<const Pass*> open(state.open.empty() ? 0 : network.stations.size(), nullptr);
    for (const StationPass& p : state.open) open[p.station] = &p.pass;
    NetworkResult found = findNetworkPasses(working, network.stations, *network.index, window, searchSettings,
                                            open, &counts.skies);
    counts.propagations += found.propagations;
    results = std::move(found.stations);
  }
  state.searchedTo = windowEnd;
  std::vector<StationPass> open;
  std::size_t nextOpen = 0;  // of state.open, in station order
  for (std::size_t j = 0; j < results.size(); ++j) {
    const SatelliteResult& result = results[j];
    counts.evaluations[j] += result.evaluations;
    counts.passEvaluations += result.passEvaluations;
    counts.exhaustive[j] += result.exhaustiveEvaluations;
    std::size_t first = 0;
    if (nextOpen < state.open.size() && state.open[nextOpen].station == j) {
      Pass earlier = state.open[nextOpen++].pass;
      bool stillOpen = false;
      if (!result.passes.empty() && result.passes.front().upAtStart) {
        earlier = mergePasses(earlier, result.passes.front());
        first = 1;
        stillOpen = earlier.upAtEnd && windowEnd != spanEnd;
      } else {
        // Down (or failing) at the window's first second: the open pass ended at the second before.
        earlier.upAtEnd = false;
        earlier.stopped = result.failed && result.failureTime == window.start;
      }
      (stillOpen ? open : state.ended).push_back(StationPass{j, earlier});
    }
    for (std::size_t i = first; i < result.passes.size(); ++i) {
      Pass pass = result.passes[i];
      if (window.start != span.start) pass.upAtStart = false;  // the window began with it, the span did not
      (pass.upAtEnd && windowEnd != spanEnd ? open : state.ended).push_back(StationPass{j, pass});
    }
  }
  state.open = std::move(open);
  if (!results.empty() && results.front().failed) {
    state.failed = true;
    state.failureTime = results.front().failureTime;
    state.failure = results.front().failure;
  }
}

}  // namespace

// The failure text is used only for a stopped pass. One up at the start and then cut off gives "up
// at start; stopped: " followed by the reason.
std::string passNote(const Pass& pass, const std::string& failureText) {
  std::string note;
  if (pass.upAtStart && pass.upAtEnd)
    note = kUpAtBoth;
  else if (pass.upAtStart)
    note = kUpAtStart;
  else if (pass.upAtEnd)
    note = kUpAtEnd;
  if (pass.stopped) {
    if (!note.empty()) note += "; ";
    note += std::string(kStopped) + failureText;
  }
  return note;
}

double daysSinceEpoch(const satellite::Satellite& sat, Seconds time) {
  constexpr double kJulianDate1970 = 2440587.5;
  const Seconds day = time >= 0 ? time / 86400 : -((-time + 86399) / 86400);
  const Seconds second = time - day * 86400;
  return (kJulianDate1970 + static_cast<double>(day) - sat.jdsatepoch) + static_cast<double>(second) / 86400.0;
}

bool epochNearSpan(const satellite::Satellite& sat, Span span, double maxAgeDays) {
  if (span.count <= 0) return false;
  const double first = daysSinceEpoch(sat, span.start);
  const double last = daysSinceEpoch(sat, span.start + span.count - 1);
  if (first <= 0 && last >= 0) return true;  // the epoch inside the span
  return std::min(std::fabs(first), std::fabs(last)) <= maxAgeDays;
}

Pass mergePasses(const Pass& earlier, const Pass& later) {
  Pass merged = earlier;
  merged.events.loss = later.events.loss;
  if (later.events.culmination.elevation > earlier.events.culmination.elevation) {
    merged.events.culmination = later.events.culmination;
    merged.sunElevation = later.sunElevation;
    merged.light = later.light;
  }
  merged.sunlitSeconds = earlier.sunlitSeconds + later.sunlitSeconds;
  merged.visible = earlier.visible || later.visible;
  if (later.magnitude && (!earlier.magnitude || *later.magnitude < *earlier.magnitude)) {
    merged.magnitude = later.magnitude;
    merged.magnitudeTime = later.magnitudeTime;
  }
  merged.upAtEnd = later.upAtEnd;
  merged.stopped = later.stopped;
  return merged;
}

satellite::Result<Target> searchTarget(const catalogue::CatalogueItem& item,
                                       const satellite::Gravity& gravity) {
  satellite::Result<Target> target;
  if (!item.error.empty()) {
    target.error = item.error;
    return target;
  }
  satellite::Result<satellite::Satellite> sat = catalogue::makeSatellite(item, gravity);
  if (!sat.ok()) {
    target.error = sat.error;
    return target;
  }
  if (sat.value.Error != 0) {
    target.error = sat.value.ErrorStr;
    return target;
  }
  target.value.satnum = sat.value.satnum;
  target.value.name = item.name.empty() ? std::to_string(sat.value.satnum) : item.name;
  target.value.position = item.position;
  target.value.sat = std::move(sat.value);
  return target;
}

namespace {

CatalogueSummary searchAll(const std::vector<Target>& targets, const Network& network, Span span,
                           const CatalogueSettings& settings, const CatalogueSinks& sinks) {
  CatalogueSummary summary;
  const std::size_t stationCount = network.stations.size();
  summary.stationEvaluations.assign(stationCount, 0);
  summary.stationExhaustiveEvaluations.assign(stationCount, 0);
  if (span.count <= 0) return summary;
  // Windows of equal length, at least windowSeconds long (and less than twice that; a network's
  // shorter): a span shorter than two windows is searched in one.
  CatalogueSettings windowed = settings;
  if (network.index != nullptr) windowed.windowSeconds = networkWindowSeconds(settings.windowSeconds, stationCount);
  const std::int64_t windowCount =
      std::max<std::int64_t>(1, span.count / std::max<std::int64_t>(1, windowed.windowSeconds));
  windowed.windowSeconds = (span.count + windowCount - 1) / windowCount;
  const int threads = std::max(1, settings.threads);
  const Seconds spanEnd = span.start + span.count;
  const std::int64_t windows = (span.count + windowed.windowSeconds - 1) / windowed.windowSeconds;
  std::vector<TargetState> states(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // An element set beyond the age limit is never searched: it stands searched to the span's end.
    const bool outside = settings.maxAgeDays && !epochNearSpan(targets[i].sat, span, *settings.maxAgeDays);
    states[i].searchedTo = outside ? spanEnd : span.start;
    summary.setsOutsideAge += outside ? 1 : 0;
  }
  const std::size_t totalWork = (targets.size() - summary.setsOutsideAge) * static_cast<std::size_t>(windows);
  std::vector<Counts> counts(static_cast<std::size_t>(threads));
  for (Counts& c : counts) {
    c.evaluations.assign(stationCount, 0);
    c.exhaustive.assign(stationCount, 0);
    c.skies.resize(stationCount);
  }
  auto lastProgress = std::chrono::steady_clock::now();
  std::atomic<std::size_t> done{0};
  const std::int64_t total = static_cast<std::int64_t>(targets.size());

  for (Seconds windowEnd = span.start; windowEnd < spanEnd;) {
    if (sinks.cancelled && sinks.cancelled()) break;
    windowEnd = std::min(spanEnd, windowEnd + windowed.windowSeconds);
    for (Counts& c : counts)
      for (detail::SkyMemo& sky : c.skies) sky.clear();
    // A search goes on past the window's end while a pass that began in the window is under way
    // (passes that began later do not keep it going: in a network some station nearly always has
    // one): one window of one observer's grid at a time; over a network, pieces that double (a
    // window, two, four...), so that the long passes of high orbits, up at many stations for many
    // windows, are not cut at every window.
    auto pieceEnd = [&](const TargetState& state, Seconds end, int pieces) {
      if (state.searchedTo < end) return end;
      const std::int64_t windows = network.index != nullptr ? std::int64_t{1} << std::min(pieces, 20) : 1;
      return std::min(spanEnd, state.searchedTo + windows * windowed.windowSeconds);
    };
    // Every target searched up to the window's end, and on until the passes under way there have
    // ended: then every pass that begins in the window is complete.
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (std::int64_t i = 0; i < total; ++i) {
      const std::size_t index = static_cast<std::size_t>(i);
      TargetState& state = states[index];
      Counts& mine = counts[static_cast<std::size_t>(omp_get_thread_num())];
      int pieces = 0;  // searched past the window's end
      while (!state.failed && state.searchedTo < spanEnd && (state.searchedTo < windowEnd || awaited(state, windowEnd))) {
        const bool beyond = state.searchedTo >= windowEnd;
        searchWindow(targets[index], network, span, pieceEnd(state, windowEnd, pieces), windowed, state, mine);
        if (beyond) ++pieces;
        ++done;
      }
      if (sinks.progress && omp_get_thread_num() == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastProgress > std::chrono::milliseconds(200)) {
          lastProgress = now;
          sinks.progress(std::min<std::size_t>(done, totalWork), totalWork);
        }
      }
    }
    // The passes that begin in the window, sorted by their keys alone; their rows are formed and
    // handed over a batch at a time, so that the rows of the whole window are never all held.
    std::vector<RowKey> keys;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const std::vector<StationPass>& ended = states[i].ended;
      for (std::size_t j = 0; j < ended.size(); ++j) {
        const Pass& p = ended[j].pass;
        if (p.events.acquisition.time >= windowEnd || (settings.visibleOnly && !p.visible)) continue;
        if (settings.maxAgeDays &&
            std::fabs(daysSinceEpoch(targets[i].sat, p.events.culmination.time)) > *settings.maxAgeDays) {
          ++summary.passesTooOld;
          continue;
        }
        keys.push_back(RowKey{p.events.acquisition.time, ended[j].station, targets[i].satnum, targets[i].position,
                              static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
      }
    }
    std::sort(keys.begin(), keys.end());
    summary.rows += keys.size();
    for (std::size_t first = 0; first < keys.size(); first += kRowBatch) {
      std::vector<PassRow> rows;
      rows.reserve(std::min(kRowBatch, keys.size() - first));
      for (std::size_t k = first; k < keys.size() && k < first + kRowBatch; ++k) {
        const Target& target = targets[keys[k].target];
        const TargetState& state = states[keys[k].target];
        const StationPass& p = state.ended[keys[k].pass];
        rows.push_back(PassRow{target.satnum, target.name, target.position, p.pass,
                               passNote(p.pass, p.pass.stopped ? state.failure : std::string()),
                               daysSinceEpoch(target.sat, p.pass.events.culmination.time), p.station});
      }
      if (sinks.rows) sinks.rows(std::move(rows));
    }
    for (TargetState& state : states)
      std::erase_if(state.ended, [&](const StationPass& p) { return p.pass.events.acquisition.time < windowEnd; });
  }

  for (const Counts& c : counts) {
    summary.propagations += c.propagations;
    summary.passEvaluations += c.passEvaluations;
    for (std::size_t j = 0; j < stationCount; ++j) {
      summary.stationEvaluations[j] += c.evaluations[j];
      summary.stationExhaustiveEvaluations[j] += c.exhaustive[j];
      summary.evaluations += c.evaluations[j];
      summary.exhaustiveEvaluations += c.exhaustive[j];
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const TargetState& state = states[i];
    if (state.failed && sinks.failure) sinks.failure(TargetFailure{i, state.failureTime, state.failure});
  }
  return summary;
}

}  // namespace

std::int64_t networkWindowSeconds(std::int64_t windowSeconds, std::size_t stations) {
  if (stations <= static_cast<std::size_t>(kNetworkWindowStations)) return windowSeconds;
  const std::int64_t shared = windowSeconds / static_cast<std::int64_t>(stations) * kNetworkWindowStations;
  return std::min(windowSeconds, std::max(kLeastNetworkWindowSeconds, shared));
}

CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const satellite::Observer& observer,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks) {
  const std::vector<Station> one{Station{std::string(), observer, settings.search.minElevation, settings.search.horizon}};
  return searchAll(targets, Network{one, nullptr}, span, settings, sinks);
}

CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const std::vector<Station>& stations,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks) {
  const StationIndex index(stations, settings.search.refraction);
  return searchAll(targets, Network{stations, &index}, span, settings, sinks);
}

}  // namespace search
