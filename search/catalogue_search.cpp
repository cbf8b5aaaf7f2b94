#include "search/catalogue_search.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace search {

namespace {

constexpr std::string_view kUpAtStart = "up at start";
constexpr std::string_view kUpAtEnd = "up at end";
constexpr std::string_view kUpAtBoth = "up at start and end";
constexpr std::string_view kStopped = "stopped: ";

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

CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const satellite::Observer& observer,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks) {
  std::vector<SatelliteResult> results(targets.size());
  const int threads = std::max(1, settings.threads);
  const auto started = std::chrono::steady_clock::now();
  auto lastProgress = started;
  std::atomic<std::size_t> done{0};
  const std::int64_t total = static_cast<std::int64_t>(targets.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (std::int64_t i = 0; i < total; ++i) {
    const std::size_t index = static_cast<std::size_t>(i);
    satellite::Satellite working = targets[index].sat;
    results[index] = findPasses(working, observer, span, settings.search);
    const std::size_t finished = ++done;
    if (sinks.progress && omp_get_thread_num() == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastProgress > std::chrono::milliseconds(200)) {
        lastProgress = now;
        sinks.progress(finished, targets.size());
      }
    }
  }

  CatalogueSummary summary;
  std::vector<PassRow> rows;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& target = targets[i];
    const SatelliteResult& result = results[i];
    summary.evaluations += result.evaluations;
    summary.exhaustiveEvaluations += result.exhaustiveEvaluations;
    if (result.failed && sinks.failure) sinks.failure(TargetFailure{i, result.failureTime, result.failure});
    for (const Pass& p : result.passes) {
      if (settings.visibleOnly && !p.visible) continue;
      rows.push_back(PassRow{target.satnum, target.name, target.position, p, passNote(p, result.failure)});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const PassRow& a, const PassRow& b) {
    if (a.pass.events.acquisition.time != b.pass.events.acquisition.time)
      return a.pass.events.acquisition.time < b.pass.events.acquisition.time;
    if (a.satnum != b.satnum) return a.satnum < b.satnum;
    return a.position < b.position;
  });
  summary.rows = rows.size();
  if (sinks.rows) sinks.rows(std::move(rows));
  return summary;
}

}  // namespace search
