// The 48-hour look-angle run and the program around it.
#include <algorithm>
#include <ostream>

#include "nowtrack/nowtrack.hpp"

namespace nowtrack {

namespace {

// Room for one output line: the stamp, two tabs, two angles and the LF.
constexpr std::size_t kLineChars = 32 + 2 * kAngleChars + 3;

void printError(std::ostream& console, std::string_view message, const std::string& error) {
  console << message << ' ' << error << '\n';
}

}  // namespace

TrackResult trackLookAngles(const satellite::Satellite& sat, satellite::LatLong location, double altitude,
                            TimePoint startTime, TimePoint endTime, const std::string& outputFile) {
  using namespace std::chrono;
  Result<OutputFile> created = OutputFile::create(outputFile);
  if (!created.ok()) return {TrackResult::Outcome::kCreateFailed, std::move(created.error)};
  OutputFile& out = created.value;

  // Steps at startTime + k seconds while not after endTime; each is stamped and propagated at
  // its whole second (the fraction dropped, toward the past for times before 1970).
  const std::int64_t steps =
      endTime < startTime ? 0 : duration_cast<seconds>(endTime - startTime).count() + 1;
  StepClock clock(floor<seconds>(startTime));
  char line[kLineChars];
  for (std::int64_t step = 0; step < steps; ++step, clock.advance()) {
    const CivilTime& t = clock.civil();
    satellite::PosVel state = satellite::Propagate(sat, t.year, t.month, t.day, t.hour, t.minute, t.second);
    double jday = satellite::JDay(t.year, t.month, t.day, t.hour, t.minute, t.second);
    satellite::LookAngles look = satellite::ECIToLookAngles(state.position, location, altitude, jday);

    std::string_view stamp = clock.stamp();
    char* p = line;
    p = std::copy(stamp.begin(), stamp.end(), p);
    *p++ = '\t';
    p = formatAngle(p, look.Az * 180 / 3.141592653589793);
    *p++ = '\t';
    p = formatAngle(p, look.El * 180 / 3.141592653589793);
    *p++ = '\n';
    if (!out.write(line, static_cast<std::size_t>(p - line))) break;  // nothing more can reach the file
  }
  std::string error = out.close();
  if (!error.empty()) return {TrackResult::Outcome::kWriteFailed, std::move(error)};
  return {};
}

int run(const std::filesystem::path& directory, const std::function<TimePoint()>& clock,
        std::ostream& console) {
  Result<TLELines> tle = readTLE((directory / kTLEFile).string());
  if (!tle.ok()) {
    printError(console, kTLEReadError, tle.error);
    return kExitFailure;
  }
  Result<Location> observer = readLocation((directory / kLocationFile).string());
  if (!observer.ok()) {
    printError(console, kLocationReadError, observer.error);
    return kExitFailure;
  }
  // A malformed element field ends the process here, before anything is printed or created.
  const satellite::Satellite sat =
      satellite::TLEToSat(tle.value.line1, tle.value.line2, std::string(kGravityModel));
  const satellite::LatLong location = toRadians(observer.value);
  const double altitude = 0.0;

  console << kStartMessage << '\n' << std::flush;
  const TimePoint startTime = clock();
  const TimePoint endTime = startTime + kTrackSpan;
  TrackResult result =
      trackLookAngles(sat, location, altitude, startTime, endTime, (directory / kOutputFile).string());
  switch (result.outcome) {
    case TrackResult::Outcome::kCreateFailed:
      printError(console, kOutputCreateError, result.error);
      return kExitFailure;
    case TrackResult::Outcome::kWriteFailed:
      printError(console, kOutputWriteError, result.error);
      return kExitFailure;
    case TrackResult::Outcome::kDone:
      break;
  }
  console << kDoneMessage << '\n';
  return kExitSuccess;
}

}  // namespace nowtrack
