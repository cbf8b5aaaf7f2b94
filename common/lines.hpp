// The lines of a small text file (the trackers' tle.txt and location.txt), read whole with a
// bound on a line's length, and the trackers' location file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/satellite.hpp"

namespace common {

using satellite::Result;

inline constexpr std::string_view kLineTooLong = "line too long (over 65536 bytes with its line end)";
// A line together with its LF may take at most this many bytes.
inline constexpr std::size_t kMaxLineBytes = 65536;

// All lines of a file, in order. A line ends at an LF; one CR right before it is dropped, and so
// is one CR at the very end of the file. Text after the last LF is a line if it is not empty.
// Nothing else changes (a byte-order mark stays in the first line). A line that with its LF (an
// unterminated last line counted as if it had one) needs more than kMaxLineBytes fails the read.
// Errors name the file: "open <file>: <reason>", "read <file>: <reason>".
Result<std::vector<std::string>> readLines(const std::string& filename);

inline constexpr std::string_view kInsufficientLocation = "insufficient location data";

// The observer of a location file (the trackers' location.txt), degrees, north and east positive.
struct Location {
  double latitude = 0;
  double longitude = 0;
};

// Latitude (line 1) and longitude (line 2) in degrees, each its line with white space trimmed
// (trimWhiteSpace: Unicode spaces included) and read whole as one decimal number. Errors:
// kInsufficientLocation for fewer than two lines, or the number reader's error for the first bad
// line; both values 0 on error.
Result<Location> locationFromLines(const std::vector<std::string>& lines);

// locationFromLines of the lines of a file; errors also those of readLines.
Result<Location> readLocation(const std::string& filename);

}  // namespace common
