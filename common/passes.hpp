// Passes of a satellite over an observer as the tools report them: the record of a pass's three
// events (the pass search's), and the text of pass tables (times in UTC, angles in degrees,
// durations as H:MM:SS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/timestamp.hpp"
#include "common/timezone.hpp"
#include "search/search.hpp"

namespace passes {

// A UTC time as seconds since 1970-01-01 00:00:00, every day 86400 seconds (no leap seconds).
using search::Seconds;

// The pass record of the pass search: where the satellite stands at one second, and the three
// events of one pass.
using search::PassEvents;
using search::PassPoint;

// A duration in seconds as H:MM:SS; the hours take as many digits as they need.
std::string formatDuration(Seconds seconds);

// An angle in degrees with three decimals, the text of every angle the pass and tracking tools
// write ("%.3f": 5.000, 359.999, -0.500); a value that rounds to zero is written without a sign
// (-0.0004 and -0.0 as 0.000), so that the same direction has one text.
std::string formatAngle(double degrees);

using common::formatTimeStamp;

// One column of a text table.
struct TableColumn {
  std::string header;
  bool rightAligned = false;
  std::size_t minWidth = 0;  // characters
};

// An aligned text table: the header row, then one row per entry of `rows` (each as many cells as
// there are columns; missing cells are empty, surplus ones dropped). Each column is as wide as its
// widest cell, header included, and at least its minWidth; columns are separated by two blanks,
// trailing blanks of each row are trimmed, and every row ends with LF. Widths count bytes, so cells
// are meant to be ASCII.
std::string formatTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows);

// The eight standard pass columns: acquisition time and azimuth, culmination time and azimuth,
// greatest elevation, loss time and azimuth, duration. The time columns are headed with the zone of
// `stamps` ("Acquisition (UTC)", "Acquisition (Europe/Paris)").
std::vector<TableColumn> passColumns(const common::TimeStamps& stamps = {});

// The cells of `pass` under passColumns(), in the same order, its times written by `stamps`; the
// duration is loss minus acquisition.
std::vector<std::string> passCells(const PassEvents& pass, const common::TimeStamps& stamps = {});

}  // namespace passes
