// Reading the observer's position from "location.txt".
#include "nowtrack/nowtrack.hpp"

namespace nowtrack {

// Parses the first two lines of a file, trimmed of white space, as latitude and longitude; the
// first failure, whether of reading, line count or a number, ends it, and its text is returned as
// the error.
Result<Location> readLocation(const std::string& filename) {
  Result<std::vector<std::string>> read = readLines(filename);
  if (!read.ok()) return {{}, std::move(read.error)};
  if (read.value.size() < 2) return {{}, std::string(kInsufficientLocation)};
  satellite::ParseResult<double> latitude = satellite::tryParseFloat(trimWhiteSpace(read.value[0]));
  if (!latitude.ok()) return {{}, std::move(latitude.error)};
  satellite::ParseResult<double> longitude = satellite::tryParseFloat(trimWhiteSpace(read.value[1]));
  if (!longitude.ok()) return {{}, std::move(longitude.error)};
  return {{latitude.value, longitude.value}, {}};
}

}  // namespace nowtrack
