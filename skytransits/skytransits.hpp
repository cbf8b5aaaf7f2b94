// skytransits: when and where satellites of a catalogue cross the disc of the Sun or the Moon near
// one observer, to a hundredth of a second, and where to stand.
//
//   skytransits CATALOGUE [--location LAT,LON[,ALT_M]] [--start TIME --hours H | --days D]
//               [--body sun|moon|both] [--radius KM] [--satellite N]... [--name TEXT]
//               [--format table|csv|json] [--svg FILE] [--threads N] [--max-age DAYS]
//               [--magnitudes FILE]... [--no-magnitudes]
//
// Exit status: 0 done (element sets that cannot be used are skipped with a line on standard error),
// 1 the output could not be written, 2 a bad command line (with the usage), an unreadable catalogue
// or one with no readable element set.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"
#include "search/search.hpp"
#include "common/options.hpp"
#include "common/transit_record.hpp"
#include "search/transits.hpp"

namespace skytransits {

using satellite::Result;
using search::Seconds;

using common::Format;

inline constexpr double kDefaultDays = 7;
inline constexpr double kMaxDays = 30;

struct Options {
  std::string catalogue;  // a path, or "-" for standard input
  bool hasLocation = false;
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  double altitude = 0;   // metres above the WGS-84 ellipsoid
  bool startNow = true;
  Seconds start = 0;            // UTC seconds since 1970, when not now
  double hours = kDefaultDays * 24;  // the span (from --hours, or --days times 24)
  bool sun = true;
  bool moon = true;
  double radiusKm = search::kDefaultTransitRadiusKm;
  std::vector<std::int64_t> satellites;  // empty: all
  std::string name;                      // lower case; empty: all
  Format format = Format::Table;
  std::string svgFile;
  int threads = 0;  // 0: all cores
  double maxAge = search::kDefaultMaxAgeDays;
  std::vector<std::string> magnitudeFiles;  // --magnitudes, in order
  bool noMagnitudes = false;
  bool help = false;
  bool version = false;
};

// The command line after the program name.
Result<Options> parseOptions(const std::vector<std::string>& args);

using common::formatCentiseconds;
using Row = common::TransitRecord;

struct Environment {
  Seconds now = 0;
  std::string locationFile = "location.txt";
  std::string magnitudesFile;  // the default standard magnitudes' list; empty: none
};

// The whole program: rows on `out`, messages on `err`, standard input `in` for "-".
int runSkytransits(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                   const Environment& environment);

}  // namespace skytransits
