// The horizon by azimuth (search/horizon.hpp): its file read and refused line by line, its
// elevation between points against hand-derived values, its extremes over ranges of azimuth
// against a fine scan; and the refraction against values worked by hand from Saemundsson's formula.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "search/horizon.hpp"
#include "search/search.hpp"

namespace {

search::Horizon read(const std::string& text) {
  std::istringstream in(text);
  const satellite::Result<search::Horizon> h = search::readHorizon(in, "horizon.txt");
  EXPECT_TRUE(h.ok()) << h.error;
  return h.value;
}

std::string fault(const std::string& text) {
  std::istringstream in(text);
  return search::readHorizon(in, "horizon.txt").error;
}

TEST(Horizon, ReadsPointsCommentsAndSeparators) {
  const search::Horizon h = read(
      "# surveyed 2026-05-01\n"
      "\n"
      "0 10\n"
      "  90,20   # the church\r\n"
      "180\t,\t0\n"
      "+270 , -2.5e0\n"
      "   \n");
  const std::vector<search::HorizonPoint>& p = h.points();
  ASSERT_EQ(p.size(), 4u);
  const double expected[][2] = {{0, 10}, {90, 20}, {180, 0}, {270, -2.5}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i].azimuth, expected[i][0]);
    EXPECT_EQ(p[i].elevation, expected[i][1]);
  }
  EXPECT_EQ(h.lowest(), -2.5);
  EXPECT_EQ(h.highest(), 20);
}

// Linear in azimuth between points, past the last point toward the first one a turn on.
TEST(Horizon, ElevationBetweenPoints) {
  const search::Horizon h = read("30 10\n120 40\n300 40\n");
  struct Case {
    double azimuth, elevation;
  };
  const Case cases[] = {
      {30, 10},   {120, 40}, {75, 25},  {300, 40}, {210, 40},
      {0, 20},    // 300 -> 390: 60 of 90 degrees from 40 toward 10
      {345, 25},  // half way from 300 to 390
      {-15, 25},  {705, 25}, {15, 15},  // 2/3 and 5/6 of the way
  };
  for (const Case& c : cases) EXPECT_NEAR(h.elevationAt(c.azimuth), c.elevation, 1e-12) << c.azimuth;
  const search::Horizon flat = read("123 4.5\n");
  for (double az : {0.0, 123.0, 200.0, 359.9}) EXPECT_EQ(flat.elevationAt(az), 4.5);
  EXPECT_EQ(search::Horizon().elevationAt(10), -90);  // no horizon: nothing in the way
}

// The extremes over a range of azimuths hold every elevation of the range (checked against a scan
// every 0.001 degree) and are reached by it within the scan's step.
TEST(Horizon, ExtremesOverRangesHoldTheScan) {
  std::vector<search::HorizonPoint> points;
  for (int i = 0; i < 200; ++i)  // dense, so that ranges span whole blocks of points
    points.push_back({i * 1.8, 20 * std::sin(i * 0.37) + 5 * std::cos(i * 1.3)});
  const satellite::Result<search::Horizon> made = search::Horizon::fromPoints(points);
  ASSERT_TRUE(made.ok()) << made.error;
  const search::Horizon& h = made.value;
  const double ranges[][2] = {{10, 12}, {0.5, 200}, {350, 370}, {-30, 5}, {100, 100}, {359.99, 360.5}, {0, 360},
                              {17, 400}};
  for (const auto& r : ranges) {
    double low = 1e9, high = -1e9;
    const double to = std::min(r[1], r[0] + 360);
    for (double a = r[0]; a <= to; a += 0.001) {
      low = std::min(low, h.elevationAt(a));
      high = std::max(high, h.elevationAt(a));
    }
    low = std::min(low, h.elevationAt(to));
    high = std::max(high, h.elevationAt(to));
    EXPECT_LE(h.lowestOver(r[0], r[1]), low) << r[0] << " " << r[1];
    EXPECT_GE(h.highestOver(r[0], r[1]), high) << r[0] << " " << r[1];
    EXPECT_NEAR(h.lowestOver(r[0], r[1]), low, 0.05) << r[0] << " " << r[1];
    EXPECT_NEAR(h.highestOver(r[0], r[1]), high, 0.05) << r[0] << " " << r[1];
  }
}

TEST(Horizon, HostileFilesAreOneLineNamingFileAndLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "horizon.txt: no horizon point (AZ EL)"},
      {"comments only", "# nothing\n\n  # more\n", "horizon.txt: no horizon point (AZ EL)"},
      {"unsorted", "0 5\n90 5\n130 2\n120 3\n",
       "horizon.txt:4: azimuth 120 is not above the one before (130)"},
      {"repeated azimuth", "10 1\n10 2\n", "horizon.txt:2: azimuth 10 is not above the one before (10)"},
      {"azimuth 360", "0 1\n360 2\n", "horizon.txt:2: azimuth 360 is not from 0 to less than 360"},
      {"negative azimuth", "-1 2\n", "horizon.txt:1: azimuth -1 is not from 0 to less than 360"},
      {"elevation above 90", "0 90.5\n", "horizon.txt:1: elevation 90.5 is not from -90 to 90"},
      {"elevation below -90", "# x\n0 -91\n", "horizon.txt:2: elevation -91 is not from -90 to 90"},
      {"NaN azimuth", "nan 3\n", "horizon.txt:1: azimuth \"nan\" is not a number"},
      {"NaN elevation", "0 NaN\n", "horizon.txt:1: elevation \"NaN\" is not a number"},
      {"infinite elevation", "0 inf\n", "horizon.txt:1: elevation inf is not from -90 to 90"},
      {"one number", "0 1\n45\n", "horizon.txt:2: expected AZ EL (degrees)"},
      {"words", "north 10\n", "horizon.txt:1: azimuth \"north\" is not a number"},
      {"trailing text", "0 1 2\n", "horizon.txt:1: unexpected text after the elevation: \"2\""},
      {"two commas", "0,,1\n", "horizon.txt:1: expected AZ EL (degrees)"},
      {"degree sign", "0 10\xc2\xb0\n", "horizon.txt:1: elevation \"10\xc2\xb0\" is not a number"},
      {"a huge line", "0 1\n" + std::string(10'000'000, ' ') + "5 5\n",
       "horizon.txt:2: line longer than 4096 characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault(c.text), c.message) << c.what;
}

// The most points are read; one more is refused at its line.
TEST(Horizon, PointLimit) {
  std::string text;
  for (std::size_t i = 0; i < search::kMaxHorizonPoints; ++i) text += std::to_string(i * 0.0035) + " 1\n";
  EXPECT_EQ(read(text).points().size(), search::kMaxHorizonPoints);
  text += "359.9999 1\n";
  EXPECT_EQ(fault(text), "horizon.txt:100001: more than 100000 points");
}

TEST(Horizon, FromPointsChecksLikeTheFile) {
  EXPECT_EQ(search::Horizon::fromPoints({}).error, "no horizon point");
  EXPECT_EQ(search::Horizon::fromPoints({{10, 1}, {5, 1}}).error,
            "point 2: azimuth 5 is not above the one before (10)");
  EXPECT_EQ(search::Horizon::fromPoints({{0, std::nan("")}}).error, "point 1: elevation nan is not from -90 to 90");
  EXPECT_TRUE(search::Horizon::fromPoints({{0, 1}, {359.5, 2}}).ok());
}

TEST(Horizon, UnreadableFile) {
  const satellite::Result<search::Horizon> h = search::readHorizonFile("/nonexistent/horizon.txt");
  EXPECT_EQ(h.error, "cannot read /nonexistent/horizon.txt: No such file or directory");
  EXPECT_EQ(search::readHorizonFile("/").error, "cannot read /: Is a directory");
}

// Saemundsson (1986), worked by hand: at 0 degrees tan(10.3 / 5.11 deg) = tan(2.01566 deg) = 0.0351940,
// 1.02 / 0.0351940 = 28.98'; at 10 degrees tan(10.68166 deg) = 0.188621, 5.408'; at -1 degree
// tan(1.50608 deg) = 0.0262920, 38.79'; at 45 degrees 1.013'. Scaled by (P / 1010) (283 / (273 + T)).
TEST(Refraction, SaemundssonByHand) {
  struct Case {
    double elevation, pressure, temperature, arcminutes;
  };
  const Case cases[] = {
      {0, 1010, 10, 28.982},       {10, 1010, 10, 5.408},   {-1, 1010, 10, 38.795},
      {45, 1010, 10, 1.0127},      {0, 505, 10, 14.491},    {10, 1010, -10, 5.408 * 283 / 263},
      {0, 0, 10, 0},               {-1.0001, 1010, 10, 0},  {-30, 1010, 10, 0},
  };
  for (const Case& c : cases) {
    const search::Atmosphere air{c.pressure, c.temperature};
    EXPECT_NEAR(search::refraction(c.elevation, air) * 60, c.arcminutes, 0.001) << c.elevation;
    EXPECT_EQ(search::apparentElevation(c.elevation, air), c.elevation + search::refraction(c.elevation, air));
  }
}

// The apparent elevation rises with the geometric one over the whole range the options allow (the
// search relies on it: a bound on the geometric elevation bounds the apparent one).
TEST(Refraction, ApparentElevationRises) {
  for (const search::Atmosphere air : {search::Atmosphere{}, search::Atmosphere{search::kMaxPressureHpa, search::kMinTemperatureC},
                                       search::Atmosphere{search::kMinPressureHpa, search::kMaxTemperatureC}}) {
    double before = search::apparentElevation(-90, air);
    for (double h = -90; h <= 90; h += 0.001) {
      const double a = search::apparentElevation(h, air);
      EXPECT_GE(a, before) << h;
      before = a;
    }
  }
}

}  // namespace
