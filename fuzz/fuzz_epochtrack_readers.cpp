// Fuzz target: epochtrack's readers (readElementLines, readObserverLocation), its epoch parser
// and time stamps, and the propagation kit on whatever element lines the reader gives.
//
// The input becomes the content of a scratch file that the readers open by name. The epoch parser
// may raise std::invalid_argument or std::out_of_range and the kit its ElementSetError and
// PropagationError; any other exception ends the run as a finding. readElementLines is checked
// against a plain restatement of its line rules, the calendar by a round trip.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "epochtrack/epochtrack.hpp"
#include "epochtrack/kit/kit.hpp"
#include "fuzz/scratch_file.hpp"

namespace {

namespace kit = epochtrack::kit;

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLastStepMinutes = 44999.0 / 60.0;

using fuzzsupport::check;
using fuzzsupport::scratchFile;
using fuzzsupport::writeScratch;

// The line rules, stated plainly: split at LF, one CR before the LF dropped; the text after the
// last LF is a line when it is not empty (a CR at its end then stays); the first three lines.
std::vector<std::string> referenceLines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (lines.size() < 3 && start < content.size()) {
    std::size_t lf = content.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(content.substr(start));
      break;
    }
    std::string line(content.substr(start, lf - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = lf + 1;
  }
  return lines;
}

// The time stamps of a run from `epochSeconds`: each must be the calendar time of its seconds.
void checkTimeStamp(std::int64_t unixSeconds) {
  char stamp[epochtrack::kTimeStampBufferSize];
  std::size_t length = epochtrack::formatTimeStamp(unixSeconds, stamp);
  check(length < epochtrack::kTimeStampBufferSize && stamp[length] == '\0', "time stamp overflows");
  epochtrack::UtcTime t = epochtrack::utcFromUnixSeconds(unixSeconds);
  check(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour < 24 &&
            t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60,
        "calendar fields out of range");
  check(
      epochtrack::daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second ==
          unixSeconds,
      "calendar round trip differs");
}

void checkEpoch(std::string_view line) {
  std::int64_t epochSeconds = 0;
  try {
    epochSeconds = epochtrack::parseEpochSeconds(line);
  } catch (const std::invalid_argument&) {
    return;
  } catch (const std::out_of_range&) {
    return;
  }
  check(line.size() >= 32, "parseEpochSeconds accepts a short line");
  checkTimeStamp(epochSeconds);
  checkTimeStamp(epochSeconds + 44999);
}

// The kit on three element lines, as a run uses it: the first and the last step.
void checkKit(const std::vector<std::string>& lines, double latitudeDeg, double longitudeDeg) {
  try {
    kit::ElementSet elements = kit::makeElementSet(lines[0], lines[1], lines[2]);
    check(elements.line1.size() >= 64 && elements.line2.size() >= 63, "the kit accepts a short line");
    kit::Orbit orbit(elements);
    kit::Site site = kit::makeSite(latitudeDeg, longitudeDeg, 0.0);
    for (double minutes : {0.0, kLastStepMinutes}) {
      try {
        kit::Position position = orbit.positionAt(minutes);
        kit::LookAngle look = kit::lookAngle(site, position);
        if (std::isfinite(look.azimuthRad)) {
          check(look.azimuthRad >= 0 && look.azimuthRad < kTwoPi, "azimuth out of [0, 2pi)");
        }
        char line[epochtrack::kLineBufferSize];
        std::size_t length = epochtrack::formatLine("2000-01-01 00:00:00", look.azimuthRad * kRadToDeg,
                                                    look.elevationRad * kRadToDeg, line);
        check(length < epochtrack::kLineBufferSize && line[length - 1] == '\n', "output line overflows");
      } catch (const kit::PropagationError&) {
      }
    }
  } catch (const kit::ElementSetError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  writeScratch(content);
  const std::string& file = scratchFile();

  std::ostringstream err;
  std::vector<std::string> lines = epochtrack::readElementLines(file, err);
  check(err.str().empty(), "readElementLines reports an error for a readable file");
  check(lines == referenceLines(content), "readElementLines splits differently from the line rules");

  constexpr double kUntouched = -12345.5;
  double latitudeDeg = kUntouched;
  double longitudeDeg = kUntouched;
  std::ostringstream locationErr;
  bool located = epochtrack::readObserverLocation(file, latitudeDeg, longitudeDeg, locationErr);
  if (located) {
    check(locationErr.str().empty(), "readObserverLocation succeeds with a message");
    check(std::isfinite(latitudeDeg) && std::isfinite(longitudeDeg), "location is not finite");
  } else {
    check(locationErr.str() == "Error: Invalid file format\n",
          "readObserverLocation fails with another message");
    check(latitudeDeg == kUntouched && longitudeDeg == kUntouched, "readObserverLocation fails with values");
    latitudeDeg = 0;
    longitudeDeg = 0;
  }

  checkEpoch(content);
  for (const std::string& line : lines) checkEpoch(line);
  if (lines.size() == 3) checkKit(lines, latitudeDeg, longitudeDeg);
  return 0;
}
