// The trackers' lean loops write the same bytes as the straightforward ones: nowtrack's lines equal
// lines built from Propagate (a copy of the record, integrated from epoch at every step), JDay and
// ECIToLookAngles; epochtrack's equal lines built from sgp4 integrating from epoch and the time
// stamp formatted from scratch; and both angle formatters write what std::to_chars writes.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "epochtrack/epochtrack.hpp"
#include "nowtrack/nowtrack.hpp"
#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"
#include "tests/nowtrack_scratch.hpp"

namespace {

using namespace std::chrono;

struct ElementSet {
  const char* what;
  const char* line1;
  const char* line2;
};
// Verification element sets: a geostationary orbit (one-day resonance) and a Molniya orbit
// (half-day resonance).
const ElementSet kGeostationary = {"28626",
                                   "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
                                   "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"};
const ElementSet kMolniya = {"08195", "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                             "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"};
// Element set 00005 moved to an epoch of 1969-12-31 12:00:00 UTC, so that the run's time stamps
// cross into 1970 (seconds since 1970 go from negative to positive).
const ElementSet kBefore1970 = {"00005 at 69365.5",
                                "1 00005U 58002B   69365.50000000  .00000023  00000-0  28098-4 0  4753",
                                "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"};

using satellite::kPi;
constexpr double kLatitudeDeg = 48.8566;
constexpr double kLongitudeDeg = 2.3522;

std::vector<std::string> readLines(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------------------------
// nowtrack

// The line of one step as the straightforward loop builds it.
std::string propagateLine(const satellite::Satellite& sat, satellite::LatLong location,
                          const nowtrack::StepClock& clock) {
  const nowtrack::CivilTime& t = clock.civil();
  satellite::PosVel state = satellite::Propagate(sat, t.year, t.month, t.day, t.hour, t.minute, t.second);
  double jday = satellite::JDay(t.year, t.month, t.day, t.hour, t.minute, t.second);
  satellite::LookAngles look = satellite::ECIToLookAngles(state.position, location, 0.0, jday);
  char line[nowtrack::kLineChars];
  char* end = nowtrack::formatLine(line, clock.stamp(), look.Az * 180 / kPi, look.El * 180 / kPi);
  return {line, end};
}

// A whole 48-hour run from `start`, compared with the straightforward loop at every `stride`-th
// step and at the last.
void expectRunAsPropagate(const ElementSet& set, sys_seconds startSecond, int stride) {
  SCOPED_TRACE(set.what);
  const satellite::Satellite sat = satellite::TLEToSat(set.line1, set.line2, "wgs84");
  const satellite::LatLong location = nowtrack::toRadians({kLatitudeDeg, kLongitudeDeg});
  const nowtrack::TimePoint start = startSecond + milliseconds(250);
  ScratchDir dir;
  nowtrack::TrackResult result =
      nowtrack::trackLookAngles(sat, location, 0.0, start, start + nowtrack::kTrackSpan, dir.file("out.txt"));
  ASSERT_EQ(result.outcome, nowtrack::TrackResult::Outcome::kDone) << result.error;
  std::vector<std::string> lines = readLines(dir.file("out.txt"));
  ASSERT_EQ(lines.size(), 172801u);
  nowtrack::StepClock clock(startSecond);
  for (std::size_t step = 0; step < lines.size(); ++step, clock.advance()) {
    if (step % stride != 0 && step + 1 != lines.size()) continue;
    ASSERT_EQ(lines[step] + "\n", propagateLine(sat, location, clock)) << "step " << step;
  }
}

// The epoch's whole second plus `days`.
sys_seconds epochPlusDays(const ElementSet& set, int dayCount) {
  const satellite::Satellite sat = satellite::TLEToSat(set.line1, set.line2, "wgs84");
  return sys_seconds{seconds{std::llround((sat.jdsatepoch - 2440587.5) * 86400.0)}} + days(dayCount);
}

TEST(NowtrackIdentity, YearOldGeostationaryRunAsPropagate) {
  // Propagate integrates 730 steps from epoch for every line here: a sample of the lines.
  expectRunAsPropagate(kGeostationary, epochPlusDays(kGeostationary, 365), 97);
}

TEST(NowtrackIdentity, RunAcrossTheEpochAsPropagate) {
  // From a day before the epoch to a day after: the kept state moves toward the epoch, restarts
  // when the run crosses it, then moves away. Every line.
  expectRunAsPropagate(kMolniya, epochPlusDays(kMolniya, -1), 1);
}

// ---------------------------------------------------------------------------------------------
// epochtrack

TEST(EpochtrackIdentity, RunAsFromEpochWithStampsFromScratch) {
  for (const ElementSet& set : {kGeostationary, kMolniya, kBefore1970}) {
    SCOPED_TRACE(set.what);
    epochtrack::kit::ElementSet elements = epochtrack::kit::makeElementSet("", set.line1, set.line2);
    epochtrack::kit::Orbit orbit(elements);
    const epochtrack::kit::Site site = epochtrack::kit::makeSite(kLatitudeDeg, kLongitudeDeg, 0.0);
    const std::int64_t epochSeconds = epochtrack::parseEpochSeconds(elements.line1);
    ScratchDir dir;
    {
      epochtrack::OutputFile out(dir.file("out.txt"));
      ASSERT_FALSE(epochtrack::trackLookAngles(orbit, site, epochSeconds, out).has_value());
      ASSERT_TRUE(out.close());
    }
    std::vector<std::string> lines = readLines(dir.file("out.txt"));
    ASSERT_EQ(lines.size(), 45000u);
    for (std::size_t step = 0; step < lines.size(); ++step) {
      double minutes = static_cast<double>(step) / 60.0;
      satellite::Satellite copy = orbit.record();
      satellite::PosVel state = satellite::sgp4(copy, minutes);
      epochtrack::kit::LookAngle look = epochtrack::kit::lookAngle(
          site, {state.position, state.velocity, orbit.epochJulianDate() + minutes / 1440.0});
      char stamp[epochtrack::kTimeStampBufferSize];
      std::size_t stampLength =
          epochtrack::formatTimeStamp(epochSeconds + static_cast<std::int64_t>(step), stamp);
      char expected[epochtrack::kLineBufferSize];
      std::size_t length = epochtrack::formatLine({stamp, stampLength}, look.azimuthRad * 57.29577951308232,
                                                  look.elevationRad * 57.29577951308232, expected);
      ASSERT_EQ(lines[step] + "\n", std::string_view(expected, length)) << "step " << step;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Angle formatting

std::string toChars(double degrees) {
  char text[400];
  return {text, std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, 3).ptr};
}

// Finite doubles of every magnitude an angle can have and beyond: random bit patterns below 2^32,
// random angles, exact halfway cases (k / 2000 that are doubles, such as 0.0625) and their
// neighbours, subnormals, and the edges of the integer path at 2^31.
std::vector<double> formattingCases() {
  std::vector<double> values;
  std::mt19937_64 random(31);
  while (values.size() < 200000) {
    double x = std::bit_cast<double>(random());
    if (std::isfinite(x) && std::fabs(x) < 4294967296.0) values.push_back(x);
  }
  std::uniform_real_distribution<double> angle(-400.0, 400.0);
  for (int i = 0; i < 200000; ++i) values.push_back(angle(random));
  for (int k = -800000; k <= 800000; ++k) {
    double x = k / 2000.0;
    values.insert(values.end(), {x, std::nextafter(x, 1e9), std::nextafter(x, -1e9)});
  }
  for (double x : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), 0.0,
                   2147483648.0, std::nextafter(2147483648.0, 0.0), 2147483647.9995, 1e300}) {
    values.insert(values.end(), {x, -x});
  }
  return values;
}

TEST(AngleFormatting, BothProgramsWriteWhatToCharsWrites) {
  for (double degrees : formattingCases()) {
    std::string expected = toChars(degrees);
    char now[nowtrack::kAngleChars];
    ASSERT_EQ(std::string_view(now, nowtrack::formatAngle(now, degrees)), expected) << degrees;
    char line[epochtrack::kLineBufferSize];
    std::size_t length = epochtrack::formatLine("", degrees, 0.0, line);
    ASSERT_EQ(std::string_view(line, length), "\t" + expected + "\t0.000\n") << degrees;
  }
}

}  // namespace
