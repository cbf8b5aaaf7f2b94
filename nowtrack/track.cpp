// The 48-hour look-angle run and the program around it.
#include <algorithm>
#include <ostream>

#include "nowtrack/nowtrack.hpp"

#include "fatalstop/fatalstop.hpp"

namespace nowtrack {

namespace {

constexpr double kMinutesPerDay = 1440.0;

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
  common::removeTemporaryOnSignals(out.replacingFile());

  // Steps at startTime + k seconds while not after endTime; each is stamped and propagated at
  // its whole second (the fraction dropped, toward the past for times before 1970).
  const std::int64_t steps =
      endTime < startTime ? 0 : duration_cast<seconds>(endTime - startTime).count() + 1;
  StepClock clock(floor<seconds>(startTime));
  char line[kLineChars];

  // Each step is Propagate's step, done without its per-call costs: a working copy of the
  // initialised record is reset from it by copy-assignment (which reuses the copy's strings, so a
  // step allocates nothing); the minutes since epoch come from the one Julian date of the step that
  // also serves the look angles; and the resonance integrator resumes from the previous step. It
  // lands on whole multiples of 720 minutes from epoch, so the positions are those of Propagate,
  // bit for bit, at a cost that does not grow with the element set's age.
  satellite::Satellite work = sat;
  satellite::IntegratorState integrator;
  for (std::int64_t step = 0; step < steps; ++step, clock.advance()) {
    const CivilTime& t = clock.civil();
    double jday = satellite::JDay(t.year, t.month, t.day, t.hour, t.minute, t.second);
    work = sat;
    satellite::PosVel state = satellite::sgp4(work, (jday - sat.jdsatepoch) * kMinutesPerDay, integrator);
    satellite::LookAngles look = satellite::ECIToLookAngles(state.position, location, altitude, jday);

    char* p =
        formatLine(line, clock.stamp(), look.Az * 180 / 3.141592653589793, look.El * 180 / 3.141592653589793);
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
