// lookdiff on two small fixture files whose differences were set by hand:
//   diff_a.txt  2024-03-01 00:00:00 to :09, LF line ends
//   diff_b.txt  :03 to :12, CR LF line ends, :12 written before :10, :08 holds NaN angles;
//               elevation 0.010 above A except 0.050 at :09; azimuth 0.010 above A at :03 and :09,
//               0.030 at :05, 0.001 against A's 359.999 at :04 (0.002 across north), and 180 degrees
//               away at :06 and :07 where an elevation is at or above 89 (near the zenith).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lookdiff/lookdiff.hpp"

namespace {

using namespace lookdiff;

// Checks the comparison of two look-angle files at two levels: the figures that compareLookFiles
// returns, and the complete tool driven through runLookdiff with string streams in place of the
// console. The tests of the tool judge it by exit status, report text and error text. Status 0
// means a plain report, a kept tolerance, help or version; 1 means a tolerance that fails; 2 means
// bad input or bad usage, with nothing on the output stream. The expected numbers follow from the
// hand-set fixture differences, so a change to either fixture has to be matched here.
const std::string kFixtures = SATELLITE_SOURCE_DIR "/tests/fixtures/lookfiles/";
const std::string kFileA = kFixtures + "diff_a.txt";
const std::string kFileB = kFixtures + "diff_b.txt";

Seconds at(int second) {
  return catalogue::parseTimeStamp("2024-03-01 00:00:00").value + second;
}

// EXPECT is used because ASSERT returns without a value and so needs a void function. After a
// failed read the comparison still runs, and the failure shows both error texts.
Comparison compareFixtures(double minElevation) {
  const auto a = lookfiles::readLookFile(kFileA);
  const auto b = lookfiles::readLookFile(kFileB);
  EXPECT_TRUE(a.ok() && b.ok()) << a.error << b.error;
  return compareLookFiles(a.value, b.value, minElevation);
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// The arguments start at the first file, without a program name. Both streams are new for each
// call, so the texts checked come from this run alone.
RunResult run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = runLookdiff(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(Lookdiff, AzimuthDifferenceGoesTheShorterWayRound) {
  // The plain difference of 359.999 and 0.001 is 359.998; the shorter way round is 360 - 359.998 =
  // 0.002. Both orders are listed because the result has no sign, and 180 is the largest it can
  // be.
  const struct {
    double a, b, difference;
  } cases[] = {{359.999, 0.001, 0.002}, {0.001, 359.999, 0.002}, {0.0, 360.0, 0.0}, {10.0, 190.0, 180.0},
               {350.0, 10.0, 20.0},     {10.0, 350.0, 20.0},     {90.0, 90.5, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_NEAR(azimuthDifference(c.a, c.b), c.difference, 1e-9);
  }
}

TEST(Lookdiff, FixturePairStatistics) {
  const Comparison c = compareFixtures(0.0);
  EXPECT_EQ(c.linesA, 10u);
  EXPECT_EQ(c.linesB, 10u);
  EXPECT_EQ(c.common, 7u);     // :03 to :09
  // This stamp still counts among the seven in common but yields no difference, which leaves six
  // elevations.
  EXPECT_EQ(c.nonFinite, 1u);  // :08
  // Elevation: five differences of 0.010 and one of 0.050.
  EXPECT_EQ(c.elevation.count, 6u);
  EXPECT_NEAR(c.elevation.largest, 0.05, 1e-9);
  EXPECT_EQ(c.elevation.largestTime, at(9));
  // Worked out: (0.0005 + 0.0025) / 6 = 0.0005, whose root is about 0.02236.
  EXPECT_NEAR(c.elevation.rms(), std::sqrt((5 * 0.01 * 0.01 + 0.05 * 0.05) / 6), 1e-9);
  // Azimuth at :03, :04, :05 and :09 only: 0.010, 0.002, 0.030, 0.010. The 180-degree swings near
  // the zenith (:06, :07) are left out.
  EXPECT_EQ(c.azimuth.count, 4u);
  EXPECT_NEAR(c.azimuth.largest, 0.03, 1e-9);
  EXPECT_EQ(c.azimuth.largestTime, at(5));
  // The squares add up to 0.001104; a quarter of that is 0.000276, and its root is about 0.0166.
  EXPECT_NEAR(c.azimuth.rms(), std::sqrt((0.01 * 0.01 + 0.002 * 0.002 + 0.03 * 0.03 + 0.01 * 0.01) / 4),
              1e-9);

  // Minimum elevation 10: :09 (5 degrees) drops out of the azimuths, :03 (exactly 10) stays.
  const Comparison high = compareFixtures(10.0);
  EXPECT_EQ(high.azimuth.count, 3u);
  // The minimum elevation thins out the azimuths only, so the elevation count stays at six.
  EXPECT_EQ(high.elevation.count, 6u);
  EXPECT_NEAR(high.azimuth.rms(), std::sqrt((0.01 * 0.01 + 0.002 * 0.002 + 0.03 * 0.03) / 3), 1e-9);
}

TEST(Lookdiff, ReportAndToleranceExitStatus) {
  // A null verdict means no tolerance was given. The limit itself is still within: the largest
  // difference is 0.050, so 0.05 passes and 0.049 fails. In the last case the azimuths stay below
  // 0.04, but the 0.050 elevation at :09 still counts despite the minimum of 10.
  const struct {
    std::vector<std::string> extra;
    int status;
    const char* verdict;
  } cases[] = {
      {{}, 0, nullptr},
      {{"--tolerance", "0.05"}, 0, "within"},
      {{"--tolerance=0.049"}, 1, "exceeded"},  // elevation
      {{"--tolerance", "0.04", "--min-elevation", "10"}, 1, "exceeded"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{kFileA, kFileB};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    // The same figures are expected in all four cases: a tolerance adds a verdict without changing
    // them, and a minimum of 10 keeps the 0.030 azimuth at :05.
    EXPECT_NE(r.out.find("Elevation, largest diff:    0.050000 deg at 2024-03-01 00:00:09\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Azimuth, largest diff:      0.030000 deg at 2024-03-01 00:00:05\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Time stamps in common:      7\n"), std::string::npos);
    EXPECT_NE(r.out.find("Left out, non-finite angle: 1\n"), std::string::npos);
    if (c.verdict) {
      EXPECT_NE(r.out.find(c.verdict), std::string::npos);
    }
  }
  // Only the azimuth can exceed: a tolerance between the largest elevation and azimuth differences.
  auto a = lookfiles::parseLookText("a", "2024-01-01 00:00:00\t10.000\t20.000\n").value;
  auto b = lookfiles::parseLookText("b", "2024-01-01 00:00:00\t10.500\t20.100\n").value;
  // The azimuths differ by 0.5 and the elevations by 0.1, so 0.2 fails on azimuth alone. The 0.5
  // below equals the difference exactly, in binary too, and passes.
  EXPECT_TRUE(exceedsTolerance(compareLookFiles(a, b, 0.0), 0.2));
  EXPECT_FALSE(exceedsTolerance(compareLookFiles(a, b, 0.0), 0.5));
  // 20.010 - 20.000 comes out as 0.010000000000001563 in binary: still within a tolerance of 0.01.
  b = lookfiles::parseLookText("b", "2024-01-01 00:00:00\t10.000\t20.010\n").value;
  EXPECT_FALSE(exceedsTolerance(compareLookFiles(a, b, 0.0), 0.01));
  // Whatever slack absorbs the rounding must stay under 0.0001, or this difference would pass as
  // well.
  EXPECT_TRUE(exceedsTolerance(compareLookFiles(a, b, 0.0), 0.0099));
}

TEST(Lookdiff, NothingInCommonFailsATolerance) {
  const std::string scratch = testing::TempDir() + "lookdiff_disjoint.txt";
  // The unnamed stream is destroyed at the end of the statement, which closes the file before the
  // tool reads it.
  std::ofstream(scratch) << "2030-01-01 00:00:00\t1.000\t2.000\n";
  const RunResult r = run({kFileA, scratch, "--tolerance", "1"});
  // No difference exceeds 1 degree here, yet the status is 1: a tolerance needs at least one
  // compared time stamp to hold.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Time stamps in common:      0\n"), std::string::npos);
  EXPECT_NE(r.out.find("Elevation, largest diff:    none (no time stamps compared)\n"), std::string::npos);
  EXPECT_NE(r.out.find("failed, nothing to compare"), std::string::npos);
  EXPECT_EQ(run({kFileA, scratch}).status, 0);  // without a tolerance it is only a report
}

TEST(Lookdiff, InputErrorsNameFileAndLine) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{kFileA, kFixtures + "diff_b_malformed.txt"},
       "lookdiff: " + kFixtures +
           "diff_b_malformed.txt:4: expected time stamp, azimuth and elevation separated by tabs\n"},
      {{kFixtures + "diff_b_malformed.txt", kFileA, "--tolerance", "1"},
       "lookdiff: " + kFixtures +
           "diff_b_malformed.txt:4: expected time stamp, azimuth and elevation separated by tabs\n"},
      {{kFileA, kFixtures + "missing.txt"},
       "lookdiff: " + kFixtures + "missing.txt: cannot open: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Comparing the whole text also proves that the usage line does not follow an input error,
    // unlike a usage error.
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Lookdiff, UsageErrorsAndHelp) {
  // The value "nan" needs its own refusal, since each ordered comparison with NaN is false and a
  // plain range check could let it through. A repeated option is an error rather than the last one
  // winning.
  const std::vector<std::string> bad[] = {
      {},
      {kFileA},
      {kFileA, kFileB, kFileA},
      {kFileA, kFileB, "--tolerance"},
      {kFileA, kFileB, "--tolerance", "abc"},
      {kFileA, kFileB, "--tolerance", "-1"},
      {kFileA, kFileB, "--tolerance", "nan"},
      {kFileA, kFileB, "--tolerance", "1", "--tolerance", "2"},
      {kFileA, kFileB, "--min-elevation", "95"},
      {kFileA, kFileB, "--svg", "x.svg"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only there, so this tests how the text starts.
    EXPECT_EQ(r.err.rfind("lookdiff: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nusage: lookdiff A B [--tolerance DEG] [--min-elevation DEG]\n"),
              std::string::npos);
  }
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: lookdiff A B [--tolerance DEG] [--min-elevation DEG]\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  // One file alone would be a usage error; the version request is answered first.
  const RunResult version = run({kFileA, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "lookdiff " SATELLITE_PROJECT_VERSION "\n");
  // Options may stand anywhere; "--" ends them.
  EXPECT_EQ(run({"--min-elevation", "-5", kFileA, "--", kFileB}).status, 0);
}

}  // namespace
