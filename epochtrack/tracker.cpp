// The tracking loop and the run of the epoch tracker.
#include <cstring>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "epochtrack/epochtrack.hpp"

namespace epochtrack {

namespace {

constexpr double kRadToDeg = 57.29577951308232;  // 180 / pi
constexpr double kSecondsPerMinute = 60.0;
constexpr double kSiteAltitudeKm = 0.0;

// What a run needs once its input files were read.
struct Inputs {
  kit::Orbit orbit;
  kit::Site site;
  std::int64_t epochSeconds;
};

// The kit's element set, orbit and site and the epoch in seconds, or the reason on `err`.
std::optional<Inputs> buildInputs(const std::vector<std::string>& lines, double latitudeDeg,
                                  double longitudeDeg, std::ostream& err) {
  try {
    kit::ElementSet elements = kit::makeElementSet(lines[0], lines[1], lines[2]);
    kit::Orbit orbit(elements);
    kit::Site site = kit::makeSite(latitudeDeg, longitudeDeg, kSiteAltitudeKm);
    try {
      std::int64_t epochSeconds = parseEpochSeconds(elements.line1);
      return Inputs{std::move(orbit), site, epochSeconds};
    } catch (const std::logic_error& e) {  // std::invalid_argument, std::out_of_range
      err << kEpochFailedMessage << e.what() << '\n';
    }
  } catch (const kit::ElementSetError& e) {
    err << kElementSetFailedMessage << e.what() << '\n';
  }
  return std::nullopt;
}

int runChecked(std::ostream& err) {
  std::vector<std::string> lines = readElementLines(kElementFileName, err);
  double latitudeDeg = 0;
  double longitudeDeg = 0;
  if (!readObserverLocation(kLocationFileName, latitudeDeg, longitudeDeg, err)) {
    err << kLocationFailedMessage << std::endl;
    return 1;
  }
  if (lines.size() < kElementLineCount) {
    err << kTooFewLinesMessage << '\n';
    return 1;
  }
  std::optional<Inputs> inputs = buildInputs(lines, latitudeDeg, longitudeDeg, err);
  if (!inputs) return 1;

  OutputFile out(kOutputFileName);
  if (!out.isOpen()) {
    err << kOutputOpenFailedMessage << '\n';
    return 1;
  }
  std::optional<StepFailure> failure =
      trackLookAngles(inputs->orbit, inputs->site, inputs->epochSeconds, out);
  bool written = out.close();  // the lines before a failed step are kept
  int status = 0;
  if (failure) {
    err << kPropagationFailedMessage << failure->timeStamp << ": " << failure->reason << '\n';
    status = 1;
  }
  if (!written) {
    err << kWriteFailedMessage << std::strerror(out.errorNumber()) << '\n';
    status = 1;
  }
  return status;
}

}  // namespace

std::optional<StepFailure> trackLookAngles(kit::Orbit& orbit, const kit::Site& site,
                                           std::int64_t epochSeconds, OutputFile& out) {
  char stamp[kTimeStampBufferSize];
  char line[kLineBufferSize];
  for (double step = 0.0; step < kStepCount; step += 1.0) {
    std::size_t stampLength = formatTimeStamp(epochSeconds + static_cast<std::int64_t>(step), stamp);
    kit::Position position;
    try {
      position = orbit.positionAt(step / kSecondsPerMinute);
    } catch (const kit::PropagationError& e) {
      return StepFailure{std::string(stamp, stampLength), e.what()};
    }
    kit::LookAngle look = kit::lookAngle(site, position);
    double elevationDeg = look.elevationRad * kRadToDeg;
    double azimuthDeg = look.azimuthRad * kRadToDeg;
    out.write(line, formatLine({stamp, stampLength}, azimuthDeg, elevationDeg, line));
    if (out.failed()) break;
  }
  return std::nullopt;
}

int run(std::ostream& err) {
  try {
    return runChecked(err);
  } catch (const std::exception& e) {  // out of memory and the like
    err << kUnexpectedFailureMessage << e.what() << '\n';
    return 1;
  }
}

}  // namespace epochtrack
