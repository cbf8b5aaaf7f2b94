// lookfile: reading the look-angle files that the trackers write, one line per time step:
//   "YYYY-MM-DD HH:MM:SS<TAB>azimuth<TAB>elevation"
// with the time stamp in UTC and both angles in degrees, lines ended by LF or CR LF.
//
// Reading is strict: any line that does not have this form is an error that names the file and the
// line. Angles may be written as non-finite values ("NaN", "nan", "-nan", "inf", "+Inf", "-Inf",
// any letter case), which some trackers print for a failed step: such lines are read, counted and
// left out of every statistic. Finite angles must lie in their ranges: azimuth 0 to 360 degrees,
// elevation -90 to 90 degrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/timestamp.hpp"
#include "satellite/satellite.hpp"

namespace lookfiles {

using satellite::Result;

// A UTC time as seconds since 1970-01-01 00:00:00, every day 86400 seconds (no leap seconds).
using search::Seconds;

// One line of a look-angle file.
struct LookSample {
  Seconds time = 0;
  double azimuth = 0;    // degrees from north through east
  double elevation = 0;  // degrees above the horizon
  std::size_t line = 0;  // line number in its file, from 1
};

// True when both angles are finite numbers.
bool hasFiniteAngles(const LookSample& sample);

// A whole look-angle file.
struct LookFile {
  std::string name;                 // as given by the user, for reports and messages
  std::vector<LookSample> samples;  // every line, in time order, each time stamp once
};

// Number of samples whose azimuth or elevation is not finite.
std::size_t countNonFinite(const std::vector<LookSample>& samples);

// The samples with finite angles only, in time order.
std::vector<LookSample> finiteSamples(const std::vector<LookSample>& samples);

using common::formatTimeStamp;

// An angle field: a decimal number (optional sign, digits with an optional point, optional
// exponent) or a non-finite value (nan, inf, infinity in any case, with an optional sign).
Result<double> parseAngle(std::string_view text);

// One line without its line end. The error text gives the reason only.
Result<LookSample> parseLookLine(std::string_view line, std::size_t lineNumber);

// The text of a whole file, split at LF with one CR before each LF removed. The lines are sorted
// into time order when they are not in it already; a repeated time stamp is an error. Errors read
// "NAME:LINE: reason".
Result<LookFile> parseLookText(std::string_view name, std::string_view text);

// Reads and parses the file at `path`. Errors read "PATH: reason" for a file that cannot be opened
// or read, and "PATH:LINE: reason" for a malformed line.
Result<LookFile> readLookFile(const std::string& path);

// A command-line value in degrees: a finite decimal number, nothing else on the argument.
Result<double> parseDegreesArgument(std::string_view text);

}  // namespace lookfiles
