// The kit's element sets and orbits: the element-set rules, and propagation against the published
// verification set of the revised SGP4/SDP4 model (WGS-72, exact epoch), its error cases included.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epochtrack/kit/kit.hpp"

namespace {

using namespace epochtrack::kit;

// Element set 00005 of the verification set.
const std::string kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

std::string withEpoch(const std::string& epochField) {
  // Works on a copy, as kLine1 is shared by the tests. The field must be 14 characters wide, or
  // the columns after it shift.
  return std::string(kLine1).replace(18, 14, epochField);
}

TEST(KitElementSet, FieldsAndEpoch) {
  ElementSet e = makeElementSet("VANGUARD 1", kLine1, kLine2);
  EXPECT_EQ(e.name, "VANGUARD 1");
  EXPECT_EQ(e.line1, kLine1);
  EXPECT_EQ(e.line2, kLine2);
  EXPECT_EQ(e.fields.satnum, 5);
  EXPECT_EQ(e.fields.inclo, 34.2682);
  EXPECT_EQ(e.fields.no, 10.82419157);
  EXPECT_EQ(e.epochYear, 2000);
  EXPECT_EQ(e.epochDayOfYear, 179.78495062);  // the full fraction of the day
}

TEST(KitElementSet, CenturyOfTwoDigitYears) {
  struct Case {
    const char* field;
    int year;
  } cases[] = {{"57001.0000000", 1957}, {"99001.0000000", 1999}, {"98001.0000000", 1998},
               {"00001.0000000", 2000}, {"24001.5000000", 2024}, {"56001.0000000", 2056}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // The fields in the table have 13 characters; the added "0" fills the 14 columns without
    // changing the value.
    EXPECT_EQ(makeElementSet("", withEpoch(std::string(c.field) + "0"), kLine2).epochYear, c.year);
  }
}

// Each replacement is as wide as the field it covers, so the other columns stay in place and the
// named defect is the only one. The length cases stop one character below the shortest lines
// accepted at the end.
TEST(KitElementSet, Rejected) {
  struct Case {
    const char* what;
    std::string line1, line2;
  } cases[] = {
      {"line 1 of 63 characters", kLine1.substr(0, 63), kLine2},
      {"line 2 of 62 characters", kLine1, kLine2.substr(0, 62)},
      {"empty lines", "", ""},
      {"inclination not a number", kLine1, std::string(kLine2).replace(8, 8, " 34.2x82")},
      {"eccentricity with a blank", kLine1, std::string(kLine2).replace(26, 7, "18 9667")},
      {"epoch day not a number", withEpoch("00179.7849506x"), kLine2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(makeElementSet("", c.line1, c.line2), ElementSetError);
  }
  // The shortest lines taken.
  EXPECT_NO_THROW(makeElementSet("", kLine1.substr(0, 64), kLine2.substr(0, 63)));
}

// Near 2451722 neighbouring doubles lie about 4.7e-10 days apart, so the 1e-9 tolerance allows
// only about two such steps.
TEST(KitOrbit, ExactEpochAndIndependentSteps) {
  Orbit orbit(makeElementSet("", kLine1, kLine2));
  // 2000 day 179.78495062 is 2000-06-27 (JD 2451722.5) plus 0.78495062 days.
  EXPECT_NEAR(orbit.epochJulianDate(), 2451722.5 + 0.78495062, 1e-9);
  Position a = orbit.positionAt(720.0);
  // A call for another time, backwards, between two equal ones. The results must match exactly, so
  // no state carried from one call to the next may affect them.
  orbit.positionAt(-360.0);
  Position b = orbit.positionAt(720.0);
  EXPECT_EQ(a.positionKm.X, b.positionKm.X);
  EXPECT_EQ(a.velocityKmPerS.Z, b.velocityKmPerS.Z);
  // 720 minutes are half a day.
  EXPECT_DOUBLE_EQ(a.julianDate, orbit.epochJulianDate() + 0.5);
  EXPECT_EQ(orbit.record().t, 0.0);  // the initialised record is not propagated
}

// ---------------------------------------------------------------------------------------------
// The verification set

struct VerificationSet {
  std::string line1, line2;
  std::vector<std::vector<double>> rows;  // minutes, x y z (km), vx vy vz (km/s)
};

// Element sets and reference results, paired in file order (20413 appears twice).
std::vector<VerificationSet> readVerificationSet() {
  // The directory is a macro that the build has to define.
  std::filesystem::path dir = SATELLITE_VERIFICATION_DIR;
  std::ifstream elements(dir / "elements.tle");
  std::ifstream expected(dir / "expected.txt");
  std::vector<VerificationSet> sets;
  // An empty result is the only sign of files that could not be opened; the fixture turns it into
  // a failure.
  if (!elements || !expected) return sets;
  std::string line;
  std::string line1;
  while (std::getline(elements, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("1 ", 0) == 0) line1 = line;
    if (line.rfind("2 ", 0) == 0) sets.push_back({line1, line, {}});
  }
  // Counts the header lines, marked by "xx", seen so far. 0 means no header yet, and the rows
  // after the third header go to sets[2]. Pairing by position rather than by satellite number
  // keeps the two sets of 20413 apart.
  std::size_t index = 0;
  while (std::getline(expected, line)) {
    if (line.find("xx") != std::string::npos) {
      ++index;
      continue;
    }
    std::istringstream fields(line);
    std::vector<double> row(7);
    // Only the first seven numbers are taken; later columns are ignored. A blank or shorter line
    // puts the stream in a failed state, and the row is dropped below.
    for (double& v : row) fields >> v;
    if (fields && index >= 1 && index <= sets.size()) sets[index - 1].rows.push_back(row);
  }
  return sets;
}

const VerificationSet* find(const std::vector<VerificationSet>& sets, const std::string& satnum) {
  for (const auto& s : sets) {
    if (s.line1.substr(2, 5) == satnum) return &s;
  }
  return nullptr;
}

class KitVerification : public testing::Test {
 protected:
  void SetUp() override {
    sets_ = readVerificationSet();
    // A fatal failure in SetUp keeps the test body from running on an empty list.
    ASSERT_FALSE(sets_.empty()) << "verification set not found in " << SATELLITE_VERIFICATION_DIR;
  }
  // Read again for each test, and must outlive the pointers that find returns into it.
  std::vector<VerificationSet> sets_;
};

TEST_F(KitVerification, AgreesWithReferenceResults) {
  struct Case {
    const char* satnum;
    const char* method;
    const char* what;
  } cases[] = {
      {"00005", "n", "near-Earth"},
      {"04632", "d", "deep space, backward in time"},
      {"09880", "d", "half-day resonant"},
      {"24208", "d", "one-day resonant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.satnum << " " << c.what);
    const VerificationSet* set = find(sets_, c.satnum);
    ASSERT_NE(set, nullptr);
    // Without rows the loop below would compare nothing and the case would pass.
    ASSERT_FALSE(set->rows.empty());
    // One orbit serves all rows of the set, so its results must not drift with the number of
    // calls.
    Orbit orbit(makeElementSet(c.what, set->line1, set->line2));
    EXPECT_EQ(orbit.record().method, c.method);
    for (const auto& row : set->rows) {
      SCOPED_TRACE(testing::Message() << "minutes " << row[0]);
      Position p = orbit.positionAt(row[0]);
      // Printed to 1e-8 km and 1e-9 km/s.
      EXPECT_NEAR(p.positionKm.X, row[1], 2e-8);
      // Rounding in print accounts for up to 5e-9 km; 2e-8 km, or 0.02 mm, leaves a little room
      // for differences in arithmetic. The velocity limits are in the same proportion.
      EXPECT_NEAR(p.positionKm.Y, row[2], 2e-8);
      EXPECT_NEAR(p.positionKm.Z, row[3], 2e-8);
      EXPECT_NEAR(p.velocityKmPerS.X, row[4], 2e-9);
      EXPECT_NEAR(p.velocityKmPerS.Y, row[5], 2e-9);
      EXPECT_NEAR(p.velocityKmPerS.Z, row[6], 2e-9);
    }
  }
}

// Where the published program met a propagation error it stopped listing: the last listed time
// propagates, the next time of the test raises.
TEST_F(KitVerification, PropagationErrorsRaise) {
  // Each failing time is one step of the listing after the last good one, as in 474.2028672 + 20 =
  // 494.2028672.
  struct Case {
    const char* satnum;
    double lastGoodMinutes, failingMinutes;
    PropagationFault fault;
    std::int64_t code;
  } cases[] = {
      {"28872", 50.0, 55.0, PropagationFault::Decayed, 6},                     // sub-orbital, lost in 50 min
      {"29141", 420.0, 440.0, PropagationFault::Decayed, 6},                   // last stage of decay
      {"22312", 474.2028672, 494.2028672, PropagationFault::Eccentricity, 1},  // drag drives e past 1
      {"33333", 20.0, 25.0, PropagationFault::Other, 4},                       // semi-latus rectum below 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.satnum);
    const VerificationSet* set = find(sets_, c.satnum);
    ASSERT_NE(set, nullptr);
    // Ties the table to the data file: the listing must really end at the time given here.
    EXPECT_DOUBLE_EQ(set->rows.back()[0], c.lastGoodMinutes);
    Orbit orbit(makeElementSet("", set->line1, set->line2));
    EXPECT_NO_THROW(orbit.positionAt(c.lastGoodMinutes));
    try {
      // Reached after a successful call on the same orbit, so the error must come from this time
      // and not from setting up the orbit.
      orbit.positionAt(c.failingMinutes);
      ADD_FAILURE() << "no error at " << c.failingMinutes << " minutes";
    } catch (const PropagationError& e) {
      // Codes 6 and 1 have faults of their own, while code 4 is reported as Other; the numeric
      // code then still tells what happened.
      EXPECT_EQ(e.fault(), c.fault);
      EXPECT_EQ(e.code(), c.code);
      // The error carries the requested time unchanged, hence the exact comparison.
      EXPECT_EQ(e.minutesAfterEpoch(), c.failingMinutes);
    }
  }
}

}  // namespace
