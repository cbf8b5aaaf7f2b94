// The rows of a transit search as the tools write them (skytransits, skyweb): the columns, their
// text in a table, CSV and JSON, and the map of the centrelines and bands (SVG).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "magnitude/magnitude.hpp"
#include "satellite/satellite.hpp"
#include "search/transits.hpp"

namespace common {

// One output row: an event with its satellite's angular size where known.
struct TransitRecord {
  search::TransitRow row;
  std::optional<double> sizeArcsec;  // the largest dimension over the range
};

// The records of a search's rows: those at most `maxAgeDays` from their element set's epoch (the
// others counted in `tooOld`), each with its satellite's angular size where `dimensions` (may be
// null) gives its largest dimension (that over the range at the central time).
std::vector<TransitRecord> transitRecords(std::vector<search::TransitRow>&& rows, const magnitude::Table* dimensions,
                                          double maxAgeDays, std::size_t& tooOld);

// The column names of every format, in order.
extern const std::vector<std::string> kTransitColumns;

// A time as "YYYY-MM-DD HH:MM:SS.ss" UTC, rounded once to the hundredth of a second.
std::string formatCentiseconds(double unixSeconds);

// The cells of a row under kTransitColumns, as the table and the CSV write them (empty cells for values
// that do not apply: the duration of a near miss, the Sun's illumination, an unknown size).
std::vector<std::string> transitCells(const TransitRecord& row);

std::string formatTransitTable(const std::vector<TransitRecord>& rows, const std::string& heading);
std::string formatTransitCsv(const std::vector<TransitRecord>& rows);
std::string formatTransitJson(const std::vector<TransitRecord>& rows);

// The picture of the observer's surroundings: north up, rings every 10 km (or a round step that
// gives at most 20 rings) to the radius, each event's centreline and band within it, labelled with
// its time and satellite.
std::string renderTransitMap(const std::vector<TransitRecord>& rows, const satellite::Observer& observer, double radiusKm,
                      const std::string& title);

}  // namespace common
