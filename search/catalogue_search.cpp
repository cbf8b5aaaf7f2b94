// The catalogue search over windows (see search.hpp), and the target of a catalogue item.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>

#include "catalogue/catalogue.hpp"
#include "search/search.hpp"

namespace search {

namespace {

constexpr std::string_view kUpAtStart = "up at start";
constexpr std::string_view kUpAtEnd = "up at end";
constexpr std::string_view kUpAtBoth = "up at start and end";
constexpr std::string_view kStopped = "stopped: ";

// Where the search of one target stands between windows.
struct TargetState {
  Seconds searchedTo = 0;    // the first second not yet searched
  std::optional<Pass> open;  // a pass under way at searchedTo - 1, not yet ended
  std::deque<Pass> ended;    // passes found whose rows are not yet handed over, in time order
  bool failed = false;
  Seconds failureTime = 0;
  std::string failure;
  std::int64_t evaluations = 0;
  std::int64_t exhaustiveEvaluations = 0;
};

bool rowBefore(const PassRow& a, const PassRow& b) {
  if (a.pass.events.acquisition.time != b.pass.events.acquisition.time)
    return a.pass.events.acquisition.time < b.pass.events.acquisition.time;
  if (a.satnum != b.satnum) return a.satnum < b.satnum;
  return a.position < b.position;
}

// Searches one target over the window of the grid that begins at state.searchedTo.
void searchWindow(const Target& target, const satellite::Observer& observer, Span span,
                  const CatalogueSettings& settings, TargetState& state) {
  const Seconds spanEnd = span.start + span.count;
  const Seconds windowEnd = std::min(spanEnd, state.searchedTo + settings.windowSeconds);
  const Span window{state.searchedTo, windowEnd - state.searchedTo};
  satellite::Satellite working = target.sat;
  SearchSettings searchSettings = settings.search;
  searchSettings.standardMagnitude = target.standardMagnitude;
  SatelliteResult result = findPasses(working, observer, window, searchSettings);
  state.evaluations += result.evaluations;
  state.exhaustiveEvaluations += result.exhaustiveEvaluations;
  state.searchedTo = windowEnd;
  std::size_t first = 0;
  if (state.open) {
    if (!result.passes.empty() && result.passes.front().upAtStart) {
      state.open = mergePasses(*state.open, result.passes.front());
      first = 1;
    } else {
      // Down (or failing) at the window's first second: the open pass ended at the second before.
      state.open->upAtEnd = false;
      state.open->stopped = result.failed && result.failureTime == window.start;
    }
    if (first == 0 || !state.open->upAtEnd || windowEnd == spanEnd) {
      state.ended.push_back(*state.open);
      state.open.reset();
    }
  }
  for (std::size_t i = first; i < result.passes.size(); ++i) {
    Pass pass = result.passes[i];
    if (window.start != span.start) pass.upAtStart = false;  // the window began with it, the span did not
    if (pass.upAtEnd && windowEnd != spanEnd)
      state.open = pass;
    else
      state.ended.push_back(pass);
  }
  if (result.failed) {
    state.failed = true;
    state.failureTime = result.failureTime;
    state.failure = result.failure;
  }
}

}  // namespace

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
  satellite::ParseResult<satellite::Satellite> sat = catalogue::makeSatellite(item, gravity);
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

CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const satellite::Observer& observer,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks) {
  CatalogueSummary summary;
  if (span.count <= 0) return summary;
  // Windows of equal length, at least windowSeconds long (and less than twice that): a span
  // shorter than two windows is searched in one.
  CatalogueSettings windowed = settings;
  const std::int64_t windowCount =
      std::max<std::int64_t>(1, span.count / std::max<std::int64_t>(1, settings.windowSeconds));
  windowed.windowSeconds = (span.count + windowCount - 1) / windowCount;
  const int threads = std::max(1, settings.threads);
  const Seconds spanEnd = span.start + span.count;
  const std::int64_t windows = (span.count + windowed.windowSeconds - 1) / windowed.windowSeconds;
  const std::size_t totalWork = targets.size() * static_cast<std::size_t>(windows);
  std::vector<TargetState> states(targets.size());
  for (TargetState& s : states) s.searchedTo = span.start;
  auto lastProgress = std::chrono::steady_clock::now();
  std::atomic<std::size_t> done{0};
  const std::int64_t total = static_cast<std::int64_t>(targets.size());

  for (Seconds windowEnd = span.start; windowEnd < spanEnd;) {
    if (sinks.cancelled && sinks.cancelled()) break;
    windowEnd = std::min(spanEnd, windowEnd + windowed.windowSeconds);
    // Every target searched up to the window's end, and on until a pass under way there has ended:
    // then every pass that begins in the window is complete.
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (std::int64_t i = 0; i < total; ++i) {
      const std::size_t index = static_cast<std::size_t>(i);
      TargetState& state = states[index];
      while (!state.failed && state.searchedTo < spanEnd && (state.searchedTo < windowEnd || state.open)) {
        searchWindow(targets[index], observer, span, windowed, state);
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
    std::vector<PassRow> rows;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      TargetState& state = states[i];
      while (!state.ended.empty() && state.ended.front().events.acquisition.time < windowEnd) {
        const Pass& p = state.ended.front();
        if (!settings.visibleOnly || p.visible) {
          const Target& target = targets[i];
          rows.push_back(PassRow{target.satnum, target.name, target.position, p,
                                 passNote(p, p.stopped ? state.failure : std::string()),
                                 daysSinceEpoch(target.sat, p.events.culmination.time)});
        }
        state.ended.pop_front();
      }
    }
    std::sort(rows.begin(), rows.end(), rowBefore);
    summary.rows += rows.size();
    if (sinks.rows && !rows.empty()) sinks.rows(std::move(rows));
  }

  for (std::size_t i = 0; i < targets.size(); ++i) {
    const TargetState& state = states[i];
    summary.evaluations += state.evaluations;
    summary.exhaustiveEvaluations += state.exhaustiveEvaluations;
    if (state.failed && sinks.failure) sinks.failure(TargetFailure{i, state.failureTime, state.failure});
  }
  return summary;
}

}  // namespace search
