// The observer's place as the programs take it: the --location argument "LAT,LON[,ALT_M]" or the
// trackers' location file, with the decimal-number and range checks of their options.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/commandline.hpp"
#include "common/lookfile.hpp"

namespace site {

using satellite::Result;

// An observer on the WGS-84 ellipsoid.
struct Site {
  double latitude = 0;   // geodetic degrees, north positive, -90 to 90
  double longitude = 0;  // degrees, east positive, -180 to 360
  double altitude = 0;   // metres above the ellipsoid, -12000 to 100000
};

// The value of --location: "LAT,LON" or "LAT,LON,ALT_M" (altitude 0 when left out).
Result<Site> parseLocationArgument(std::string_view text);

// The location file: latitude on its first line, longitude on its second, read as nowtrack reads
// location.txt (common::readLines and locationFromLines: white space around each value trimmed,
// Unicode spaces included); every error names the file.
Result<std::pair<double, double>> readLocationFile(const std::string& path);

// The observer of the location file at `path` (altitude 0) for a program given no --location; the
// error reads "no --location, and REASON" or "PATH: RANGE ERROR".
Result<Site> siteFromLocationFile(const std::string& path);

// The start the tools that take an observer share: a command line that did not parse is one line
// "PROGRAM: ERROR" and the usage on `err` (status 2); --help and --version are answered; without
// --location the observer comes from the location file `locationFile`, whose error is one line and
// the usage too (status 2). Returns the exit status where the run ends here; else nothing, with
// `o` the parsed options and its latitude and longitude set.
template <class Options>
std::optional<int> startWithObserver(const Result<Options>& parsed, Options& o, std::string_view program,
                                     std::string_view usage, std::string_view help,
                                     const std::string& locationFile, std::ostream& out, std::ostream& err) {
  if (!parsed.ok()) {
    err << program << ": " << parsed.error << "\n" << usage << "\n";
    return 2;
  }
  o = parsed.value;
  if (o.help || o.version) return commandline::answerHelpOrVersion(o.help, program, usage, help, out, err);
  if (!o.hasLocation) {
    const Result<Site> location = siteFromLocationFile(locationFile);
    if (!location.ok()) {
      err << program << ": " << location.error << "\n" << usage << "\n";
      return 2;
    }
    o.latitude = location.value.latitude;
    o.longitude = location.value.longitude;
  }
  return std::nullopt;
}

}  // namespace site
