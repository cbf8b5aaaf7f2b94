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
// Lines gathered before each write to the output file: some 1700. The file stream passes a block
// this large to the file in whole multiples of its own buffer, so a run takes a few dozen system
// calls where line by line it would take one per 4 KiB.
constexpr std::size_t kLineBlockBytes = 64 * 1024;

// Advances the two digits of a seconds field "00" to "58" by one second.
void nextSecond(char* digits) {
  if (digits[1] == '9') {
    digits[1] = '0';
    ++digits[0];
  } else {
    ++digits[1];
  }
}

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
  common::removeTemporaryOnSignals(out.replacingFile());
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
  std::size_t stampLength = 0;
  // Lines are formatted straight into a block that is handed to the output file in one write when
  // it has no room for another line, before a failed step's report and at the end.
  std::vector<char> block(kLineBlockBytes);
  std::size_t used = 0;
  for (double step = 0.0; step < kStepCount; step += 1.0) {
    // The time stamp is formatted whole at the first step and whenever a minute begins; within a
    // minute only its seconds field, the last two digits, moves on.
    std::int64_t unixSeconds = epochSeconds + static_cast<std::int64_t>(step);
    if (step == 0.0 || unixSeconds % 60 == 0) {
      stampLength = formatTimeStamp(unixSeconds, stamp);
    } else {
      nextSecond(stamp + stampLength - 2);
    }
    kit::Position position;
    try {
      position = orbit.positionAt(step / kSecondsPerMinute);
    } catch (const kit::PropagationError& e) {
      out.write(block.data(), used);
      return StepFailure{std::string(stamp, stampLength), e.what()};
    }
    kit::LookAngle look = kit::lookAngle(site, position);
    double elevationDeg = look.elevationRad * kRadToDeg;
    double azimuthDeg = look.azimuthRad * kRadToDeg;
    used += formatLine({stamp, stampLength}, azimuthDeg, elevationDeg, block.data() + used);
    if (block.size() - used < kLineBufferSize) {
      out.write(block.data(), used);
      used = 0;
      if (out.failed()) break;
    }
  }
  out.write(block.data(), used);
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
