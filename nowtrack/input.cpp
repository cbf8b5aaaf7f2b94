// Reading "tle.txt" (the lines through common::readLines).
#include "nowtrack/nowtrack.hpp"

namespace nowtrack {

// Picks the second and third line of a file as the element lines, moving them out of the list
// read, and converts an observer's degrees to radians, 180 giving pi.
Result<TLELines> readTLE(const std::string& filename) {
  Result<std::vector<std::string>> read = readLines(filename);
  if (!read.ok()) return {{}, std::move(read.error)};
  if (read.value.size() < 3) return {{}, std::string(kInsufficientTLE)};
  return {{std::move(read.value[1]), std::move(read.value[2])}, {}};
}

satellite::LatLong toRadians(const Location& degrees) {
  return {(degrees.latitude * 3.141592653589793) / 180, (degrees.longitude * 3.141592653589793) / 180};
}

}  // namespace nowtrack
