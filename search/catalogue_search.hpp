// The passes of a whole catalogue over one observer: every element set searched (on several
// threads), the rows in one order that does not depend on the threads.
//
// Row order: time of acquisition, then station (in the stations' order), then catalogue number,
// then position in the catalogue.
//
// Windows. The span is searched in windows of whole seconds (two days or more by default), every
// element set over one window before the next, so that the memory held does not grow with the
// span: the rows of the passes that begin in a window are handed over, sorted, once that window is
// done. A pass under way at a window's end is merged with its continuation (mergePasses); the
// element set is searched on, window after window, until that pass has ended, so that every pass
// beginning in the window is complete when its rows are handed over. An element set whose
// propagation fails is not searched further. The rows equal those of a search of the whole span at
// once: a pass is a run of seconds, and every value of a row is a function of that run's seconds
// (see mergePasses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/network_search.hpp"
#include "search/search.hpp"

namespace search {

// One element set to search: the initialised record ("wgs72", exact epoch) and what the rows
// and messages name it by.
struct Target {
  satellite::Satellite sat;
  std::int64_t satnum = 0;
  std::string name;          // the row's name
  std::size_t position = 0;  // of the element set in the catalogue
};

// One row of the output: a pass of one satellite over one station.
struct PassRow {
  std::size_t station = 0;  // index into the stations (0 for the one observer)
  std::int64_t satnum = 0;
  std::string name;
  std::size_t position = 0;  // of the element set in the catalogue
  Pass pass;
  std::string note;
};

// The note of a pass: "up at start", "up at end", "up at start and end", "stopped: <reason>"
// (after either of the former, separated by "; "), or nothing.
std::string passNote(const Pass& pass, const std::string& failure);

// The pass made of `earlier` (up at its window's last second) and `later`, its continuation from
// the next window's first second: acquisition and upAtStart from the first part; loss, upAtEnd and
// stopped from the last; the culmination with the Sun's elevation and the light there from the
// part of the greater culmination elevation, the earlier one on a tie (findPasses takes the
// earliest second of the greatest elevation); sunlit seconds summed, visible if either part is.
Pass mergePasses(const Pass& earlier, const Pass& later);

// A propagation failure inside the span.
struct TargetFailure {
  std::size_t target = 0;  // index into the targets
  Seconds time = 0;        // the first failing second
  std::string reason;      // the model's text
};

struct CatalogueSettings {
  SearchSettings search;
  int threads = 1;           // at least 1
  bool visibleOnly = false;  // keep only passes that can be seen by eye
  // Least seconds of a window: the span is cut into windows of equal length, from this to less
  // than twice this (one window where the span is shorter than two). Two days keep the rows held to
  // at most four days' and the cost of restarting the search at each window (the search of every
  // element set starts anew: its first evaluation, its bounds, a pass that crosses the boundary
  // closed in both windows) to a few per cent.
  std::int64_t windowSeconds = 2 * 86400;
};

// What the whole search did.
struct CatalogueSummary {
  std::size_t rows = 0;
  std::int64_t evaluations = 0;            // seconds evaluated, summed over the stations
  std::int64_t exhaustiveEvaluations = 0;  // what the every-second scans perform, summed likewise
  std::int64_t passEvaluations = 0;        // of the evaluations, those inside passes
  std::int64_t propagations = 0;           // of the element sets (one evaluated second serves every
                                           // station evaluated at it)
  std::vector<std::int64_t> stationEvaluations;  // per station, in the stations' order
  std::vector<std::int64_t> stationExhaustiveEvaluations;
};

// Receivers of the results, called on the calling thread.
struct CatalogueSinks {
  // Rows in output order, a batch at a time (every row of one batch comes before every row of the
  // next). May be called several times.
  std::function<void(std::vector<PassRow>&&)> rows;
  // Failures in target order, each once, after the last rows (may be empty).
  std::function<void(const TargetFailure&)> failure;
  // Called now and then with the windows of element sets searched so far and the total (may be
  // empty).
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Asked before each window; true ends the search there, as after the last window (may be empty).
  std::function<bool()> cancelled;
};

// Searches every target over `span`. `targets` hold records the search propagates: they are
// copied, never changed.
CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const satellite::Observer& observer,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks);

// Searches every target over every station (findNetworkPasses), each station at its own minimum
// elevation (settings.search.minElevation is not used). The rows of one station are those of
// searchCatalogue over that station alone.
CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const std::vector<Station>& stations,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks);

}  // namespace search
