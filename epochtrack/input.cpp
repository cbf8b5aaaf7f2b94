// Readers of the epoch tracker's input files and the epoch parser of element line 1.
#include <cmath>
#include <fstream>
#include <locale>
#include <ostream>
#include <stdexcept>
#include <string>

#include "epochtrack/epochtrack.hpp"

namespace epochtrack {

namespace {

// Epoch fields of element line 1 (zero-based offsets).
constexpr std::size_t kEpochLineMinLength = 32;
constexpr std::size_t kYearOffset = 18;
constexpr std::size_t kYearLength = 2;
constexpr std::size_t kDayOffset = 20;
constexpr std::size_t kDayLength = 12;

// Whole: the year's first second is an integer; the day of the year multiplies it as 86400.0.
constexpr std::int64_t kSecondsPerDay = 86400;
// Bound on the seconds into the epoch year (about 30 million years), so that every time stamp of
// a run stays far inside the 64-bit range.
constexpr double kMaxSecondsIntoYear = 1e15;

}  // namespace

std::vector<std::string> readElementLines(const std::string& fileName, std::ostream& err) {
  std::ifstream in(fileName);
  if (!in.is_open()) {
    err << kUnableToOpenMessage << fileName << std::endl;
    return {};
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (lines.size() == kElementLineCount) break;
    // getline stops at end of file without setting eof only when it met the newline.
    bool endedByNewline = !in.eof();
    if (endedByNewline && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) {  // opened but not readable as a file, such as a directory
    err << kUnableToOpenMessage << fileName << std::endl;
    return {};
  }
  return lines;
}

bool readObserverLocation(const std::string& fileName, double& latitudeDeg, double& longitudeDeg,
                          std::ostream& err) {
  std::ifstream in(fileName);
  if (!in.is_open()) {
    err << kUnableToOpenMessage << fileName << std::endl;
    return false;
  }
  in.imbue(std::locale::classic());
  double latitude = 0;
  double longitude = 0;
  if (!(in >> latitude >> longitude)) {
    // A stream that could not be read at all (a directory) was not opened as a file.
    if (in.bad()) {
      err << kUnableToOpenMessage << fileName << std::endl;
    } else {
      err << kInvalidFormatMessage << std::endl;
    }
    return false;
  }
  latitudeDeg = latitude;
  longitudeDeg = longitude;
  return true;
}

std::int64_t parseEpochSeconds(std::string_view line1) {
  if (line1.size() < kEpochLineMinLength) throw std::invalid_argument("Invalid TLE line: too short");

  // The standard conversions: leading white space skipped, then as much as makes a number.
  int yy = 0;
  try {
    yy = std::stoi(std::string(line1.substr(kYearOffset, kYearLength)));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("Invalid TLE line: no epoch year in columns 19-20");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("Invalid TLE line: epoch year out of range");
  }
  double day = 0;
  try {
    day = std::stod(std::string(line1.substr(kDayOffset, kDayLength)));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("Invalid TLE line: no epoch day in columns 21-32");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("Invalid TLE line: epoch day out of range");
  }

  std::int64_t year = satellite::fourDigitYear(yy);  // 57-99: 19xx, below: 20xx
  std::int64_t base = daysFromCivil(year, 1, 1) * kSecondsPerDay;
  double secondsIntoYear = (day - 1.0) * kSecondsPerDay;
  if (!(std::fabs(secondsIntoYear) < kMaxSecondsIntoYear)) {  // also NaN and infinities
    throw std::out_of_range("Invalid TLE line: epoch day out of range");
  }
  return base + static_cast<std::int64_t>(secondsIntoYear);  // truncated toward zero
}

}  // namespace epochtrack
