// The passes of a whole catalogue over one observer: every element set searched (on several
// threads), the rows in one order that does not depend on the threads.
//
// Row order: time of acquisition, then catalogue number, then position in the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// One row of the output: a pass of one satellite.
struct PassRow {
  std::int64_t satnum = 0;
  std::string name;
  std::size_t position = 0;  // of the element set in the catalogue
  Pass pass;
  std::string note;
};

// The note of a pass: "up at start", "up at end", "up at start and end", "stopped: <reason>"
// (after either of the former, separated by "; "), or nothing.
std::string passNote(const Pass& pass, const std::string& failure);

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
};

// What the whole search did.
struct CatalogueSummary {
  std::size_t rows = 0;
  std::int64_t evaluations = 0;
  std::int64_t exhaustiveEvaluations = 0;
};

// Receivers of the results, called on the calling thread.
struct CatalogueSinks {
  // Rows in output order, a batch at a time (every row of one batch comes before every row of the
  // next). May be called several times.
  std::function<void(std::vector<PassRow>&&)> rows;
  // Failures in target order, each once (may be empty).
  std::function<void(const TargetFailure&)> failure;
  // Called now and then with the number of targets searched so far and the total (may be empty).
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// Searches every target over `span`. `targets` hold records the search propagates: they are
// copied, never changed.
CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const satellite::Observer& observer,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks);

}  // namespace search
