// The Sun and the Earth's shadow against published almanac facts, hand-derived geometry and the
// eclipses of real orbits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"

namespace {

using satellite::Illumination;
using satellite::Vector3;

using satellite::kPi;
constexpr double kDeg = kPi / 180;
constexpr double kMinute = 1.0 / 1440;  // days
constexpr double kSecond = 1.0 / 86400;
constexpr double kRe = 6378.137;
constexpr double kRs = 696000.0;
constexpr double kAu = 149597870.7;

double jdOf(int year, int month, int day, int hour, int minute) {
  return satellite::JDay(year, month, day, hour, minute, 0);
}

// ---------------------------------------------------------------------------------------------
// The Sun against published facts (equinox, solstice, perihelion and aphelion times and distances
// of 2024 as published by the US Naval Observatory and in the Astronomical Almanac).

// The formulas are good to 0.01 degree in declination. Near an equinox the declination changes by
// sin(23.44 deg) x 0.9856 deg/day = 0.392 deg/day, so 0.01 degree is 37 minutes of the crossing time.
TEST(SunAt, DeclinationCrossesZeroAtTheMarchEquinox) {
  const double equinox = jdOf(2024, 3, 20, 3, 6);
  const satellite::SunPosition sun = satellite::SunAt(equinox);
  // The published minute is rounded: 30 s more is 0.0002 degree of declination.
  EXPECT_NEAR(sun.declination / kDeg, 0, 0.0102);
  // Right ascension 0 there (ecliptic longitude 0); 0.01 degree of longitude is 0.0092 of it.
  EXPECT_NEAR(std::remainder(sun.rightAscension, 2 * kPi) / kDeg, 0, 0.0102);
  // Northward through zero within 37 minutes, and well so a day away.
  EXPECT_LT(satellite::SunAt(equinox - 37 * kMinute).declination, 0);
  EXPECT_GT(satellite::SunAt(equinox + 37 * kMinute).declination, 0);
  EXPECT_NEAR(satellite::SunAt(equinox - 1).declination / kDeg, -0.392, 0.02);
  EXPECT_NEAR(satellite::SunAt(equinox + 1).declination / kDeg, 0.392, 0.02);
}

// The maximum over a week sampled every minute. The time of the maximum is where the ecliptic
// longitude reaches 90 degrees: a 0.01 degree error of longitude moves it by 0.01 / 0.953 deg/day
// (the Sun's rate near aphelion) = 15 minutes; with the 1-minute sampling and the published minute,
// 20 minutes. The value is the obliquity, 23.44 degrees to the published two decimals.
TEST(SunAt, DeclinationPeaksAtTheJuneSolstice) {
  const double solstice = jdOf(2024, 6, 20, 20, 51);
  double bestJd = 0;
  double bestDec = -1;
  for (double jd = solstice - 3.5; jd <= solstice + 3.5; jd += kMinute) {
    const double dec = satellite::SunAt(jd).declination;
    if (dec > bestDec) {
      bestDec = dec;
      bestJd = jd;
    }
  }
  EXPECT_NEAR((bestJd - solstice) * 1440, 0, 20);
  EXPECT_NEAR(bestDec / kDeg, 23.44, 0.01);
}

// Published distances of 2024. The formula's error in R is a few 1e-5 AU (it leaves out the Moon's
// pull on the Earth, 3e-5 AU, and the planets); near perihelion and aphelion R is stationary, so the
// time of the published extreme needs no tolerance of its own.
TEST(SunAt, DistanceAtPerihelionAndAphelion) {
  struct Case {
    double jd;
    double distanceAu;
  };
  const Case cases[] = {
      {jdOf(2024, 1, 3, 0, 39), 0.983307},  // perihelion
      {jdOf(2024, 7, 5, 5, 6), 1.016725},   // aphelion
  };
  for (const Case& c : cases) {
    const satellite::SunPosition sun = satellite::SunAt(c.jd);
    EXPECT_NEAR(sun.distanceAu, c.distanceAu, 1e-4) << c.jd;
    // The position agrees with the distance and the angles.
    const Vector3 p = sun.position;
    EXPECT_NEAR(std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z), sun.distanceAu * kAu, 1e-3);
    EXPECT_NEAR(std::atan2(p.Y, p.X), std::remainder(sun.rightAscension, 2 * kPi), 1e-12);
    EXPECT_NEAR(std::asin(p.Z / (sun.distanceAu * kAu)), sun.declination, 1e-12);
  }
}

// ---------------------------------------------------------------------------------------------
// The Sun's elevation for an observer.

// At the March equinox the Sun stands at right ascension 0 and declination 0, so it is at the zenith
// of the point on the equator whose east longitude is minus the sidereal angle, and at the nadir of
// the opposite point. The 0.01 degree of each angle makes at most 0.015 degree from the vertical.
TEST(SunElevation, ZenithAndNadirOnTheEquatorAtTheEquinox) {
  const double jd = jdOf(2024, 3, 20, 3, 6);
  const double longitude = -satellite::gstime(jd);
  EXPECT_GT(satellite::SunElevation(satellite::MakeObserver(0, longitude, 0), jd) / kDeg, 90 - 0.02);
  EXPECT_LT(satellite::SunElevation(satellite::MakeObserver(0, longitude + kPi, 0), jd) / kDeg, -90 + 0.02);
}

// An observer at 51.5 N on the Greenwich meridian near the solstices, at 12:00 and 00:00 UTC (within
// two minutes of the Sun's meridian transits: the equation of time is under 2 minutes then, and half a
// degree of hour angle lowers the elevation by under 0.002 degree). At transit the elevation is
// 90 - 51.5 + declination, at the lower transit declination + 51.5 - 90 (declination +-23.44).
TEST(SunElevation, MidLatitudeDayAndNight) {
  const satellite::Observer london = satellite::MakeObserver(51.5 * kDeg, 0, 0.05);
  struct Case {
    double jd;
    double elevationDeg;
  };
  const Case cases[] = {
      {jdOf(2024, 6, 21, 12, 0), 61.94},   // summer noon
      {jdOf(2024, 6, 21, 0, 0), -15.06},   // summer midnight: the Sun just below the horizon
      {jdOf(2024, 12, 21, 12, 0), 15.06},  // winter noon
      {jdOf(2024, 12, 21, 0, 0), -61.94},  // winter midnight
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(satellite::SunElevation(london, c.jd) / kDeg, c.elevationDeg, 0.03) << c.jd;
  }
}

// ---------------------------------------------------------------------------------------------
// The shadow cones against hand-derived geometry, with the Sun on the x axis at 1 AU. Then
// sin(alpha_u) = (Rs - Re) / AU, x_u sin(alpha_u) = Re, and the umbra radius at depth u is
// (x_u - u) tan(alpha_u) = (Re - u sin(alpha_u)) / cos(alpha_u); likewise the penumbra radius is
// (Re + u sin(alpha_p)) / cos(alpha_p) with sin(alpha_p) = (Rs + Re) / AU.
const Vector3 kSunOnX{kAu, 0, 0};
const double kSinU = (kRs - kRe) / kAu;
const double kCosU = std::sqrt(1 - kSinU * kSinU);
const double kSinP = (kRs + kRe) / kAu;
const double kCosP = std::sqrt(1 - kSinP * kSinP);
double umbraRadius(double u) {
  return (kRe - u * kSinU) / kCosU;
}
double penumbraRadius(double u) {
  return (kRe + u * kSinP) / kCosP;
}

TEST(ShadowAt, ConesOfTheSpheres) {
  struct Case {
    const char* what;
    Vector3 sat;
    Illumination expected;
  };
  const double xu = kRe / kSinU;  // the umbra's apex, 1.38e6 km behind the Earth
  const Case cases[] = {
      {"on the axis behind the Earth", {-1000, 0, 0}, Illumination::Umbra},
      {"on the axis far behind, inside the cone", {-1.3e6, 0, 0}, Illumination::Umbra},
      {"on the axis beyond the apex: annular Sun", {-1.4e6, 0, 0}, Illumination::Penumbra},
      {"just inside the umbra at depth 1000", {-1000, 0, umbraRadius(1000) - 0.01}, Illumination::Umbra},
      {"just outside the umbra", {-1000, umbraRadius(1000) + 0.01, 0}, Illumination::Penumbra},
      {"just inside the penumbra", {-1000, 0, penumbraRadius(1000) - 0.01}, Illumination::Penumbra},
      {"just outside the penumbra", {-1000, penumbraRadius(1000) + 0.01, 0}, Illumination::Sunlit},
      {"geostationary distance beside the Earth", {0, 42164, 0}, Illumination::Sunlit},
      {"on the day side", {7000, 0, 0}, Illumination::Sunlit},
      {"terminator plane, inside the Earth's radius", {0, 100, 0}, Illumination::Sunlit},
      {"at the apex", {-xu, 0, 0}, Illumination::Penumbra},
  };
  for (const Case& c : cases) EXPECT_EQ(satellite::ShadowAt(c.sat, kSunOnX), c.expected) << c.what;
}

// Hand-derived distances to the umbra's boundary (km). On the axis at depth u the nearest boundary is
// the base plane (distance u) or the cone (distance (x_u - u) sin(alpha_u) = Re - u sin(alpha_u)).
TEST(UmbraBoundaryDistance, HandDerivedPoints) {
  struct Case {
    const char* what;
    Vector3 sat;
    double expected;
  };
  const double R0 = kRe / kCosU;
  const Case cases[] = {
      {"on the axis 1000 km behind: the base plane is nearest", {-1000, 0, 0}, 1000},
      {"on the axis 10000 km behind: the cone is nearest", {-10000, 0, 0}, kRe - 10000 * kSinU},
      {"inside, 100 km from the cone across the axis", {-5000, umbraRadius(5000) - 100, 0}, 100 * kCosU},
      {"on the cone surface", {-5000, 0, umbraRadius(5000)}, 0},
      {"outside behind the Earth, 250 km from the cone", {-20000, 0, umbraRadius(20000) + 250}, 250 * kCosU},
      {"on the axis beyond the apex", {-2e6, 0, 0}, 2e6 * kSinU - kRe},
      {"far on the day side", {1e5, 0, 0}, 1e5},
      {"day side, beside the axis: the cylinder bound", {1000, 8000, 0}, 8000 - R0},
      {"in the terminator plane inside the base", {0, 1000, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(satellite::UmbraBoundaryDistance(c.sat, kSunOnX), c.expected, 1e-5) << c.what;
  }
}

// A move shorter than the bound never crosses the umbra's boundary. The points are drawn near the
// shadow (and near the cone's surface, where the bound is small) with the Sun in real directions;
// moves are random in direction, and also straight across the boundary, where the bound is sharpest.
TEST(UmbraBoundaryDistance, NoCrossingWithinTheBound) {
  std::mt19937_64 rng(20240922);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> normal(0, 1);
  auto randomDirection = [&] {
    Vector3 v{normal(rng), normal(rng), normal(rng)};
    const double n = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    return Vector3{v.X / n, v.Y / n, v.Z / n};
  };
  auto isUmbra = [](Vector3 p, Vector3 sun) { return satellite::ShadowAt(p, sun) == Illumination::Umbra; };

  int crossings = 0;
  for (int i = 0; i < 200000; ++i) {
    const Vector3 sun = satellite::SunAt(2451545.0 + 36525 * unit(rng) - 18262).position;
    const double D = std::sqrt(sun.X * sun.X + sun.Y * sun.Y + sun.Z * sun.Z);
    const Vector3 s{sun.X / D, sun.Y / D, sun.Z / D};
    // A unit vector across the axis.
    Vector3 e = randomDirection();
    const double along = e.X * s.X + e.Y * s.Y + e.Z * s.Z;
    e = {e.X - along * s.X, e.Y - along * s.Y, e.Z - along * s.Z};
    const double en = std::sqrt(e.X * e.X + e.Y * e.Y + e.Z * e.Z);
    e = {e.X / en, e.Y / en, e.Z / en};
    // Depth and distance from the axis: half of the points within 50 km of the cone, the rest
    // anywhere from the day side to beyond the Moon's distance.
    const double u = (i % 2 == 0) ? -20000 + 70000 * unit(rng) : -5e5 + 2.5e6 * unit(rng);
    const double rho = (satellite::kShadowEarthRadiusKm * D / (kRs - kRe) - u) * (kRs - kRe) /
                       std::sqrt(D * D - (kRs - kRe) * (kRs - kRe));
    const double d = (i % 2 == 0) ? std::max(0.0, rho + 100 * (unit(rng) - 0.5)) : 15000 * unit(rng);
    const Vector3 p{-u * s.X + d * e.X, -u * s.Y + d * e.Y, -u * s.Z + d * e.Z};

    const double bound = satellite::UmbraBoundaryDistance(p, sun);
    ASSERT_GE(bound, 0);
    const bool start = isUmbra(p, sun);
    // A random move of up to 200 km, and a move straight out from (or in towards) the axis.
    const Vector3 dir = randomDirection();
    const double L = 200 * unit(rng);
    const Vector3 q{p.X + L * dir.X, p.Y + L * dir.Y, p.Z + L * dir.Z};
    if (isUmbra(q, sun) != start) {
      ++crossings;
      ASSERT_GE(L, bound) << "u " << u << " d " << d;
    }
    const double sign = start ? 1 : -1;
    const double Lx = bound * unit(rng);
    const Vector3 r{p.X + sign * Lx * e.X, p.Y + sign * Lx * e.Y, p.Z + sign * Lx * e.Z};
    ASSERT_EQ(isUmbra(r, sun), start) << "u " << u << " d " << d << " bound " << bound;
  }
  EXPECT_GT(crossings, 1000);  // the moves did reach the boundary often enough to test something
}

// The bound is sharp where it is exact: just past it, straight across the cone, the state changes.
TEST(UmbraBoundaryDistance, ExactAcrossTheCone) {
  for (double u : {3000.0, 30000.0, 300000.0}) {
    for (double offset : {-40.0, 40.0}) {  // inside, outside
      const Vector3 p{-u, umbraRadius(u) + offset, 0};
      const double bound = satellite::UmbraBoundaryDistance(p, kSunOnX);
      EXPECT_NEAR(bound, 40 * kCosU, 1e-5);
      // Along the cone's outward normal (cos alpha, sin alpha) in the (d, u) half-plane, u = -x.
      const double step = -offset / 40 * (bound + 1e-3);
      const Vector3 q{p.X - step * kSinU, p.Y + step * kCosU, 0};
      EXPECT_NE(satellite::ShadowAt(q, kSunOnX) == Illumination::Umbra,
                satellite::ShadowAt(p, kSunOnX) == Illumination::Umbra)
          << u << " " << offset;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Eclipses of propagated orbits.

// ABS-6, inclination 0.0024 degree, from the November 2023 active catalogue.
constexpr const char* kGeoLine1 = "1 25924U 99053A   23323.57202142 -.00000113  00000+0  00000+0 0  9998";
constexpr const char* kGeoLine2 = "2 25924   0.0024 104.6611 0003021 147.1676 171.4428  1.00270251 88402";

// Umbra intervals [start, end) (Julian dates) of a satellite sampled every `step` days over a span.
struct Interval {
  double start, end;
};
std::vector<Interval> umbraIntervals(satellite::Satellite sat, double from, double to, double step) {
  satellite::IntegratorState state;
  std::vector<Interval> out;
  bool inside = false;
  for (double jd = from; jd <= to; jd += step) {
    const satellite::PosVel pv = satellite::sgp4(sat, (jd - sat.jdsatepoch) * 1440, state);
    EXPECT_EQ(sat.Error, 0);
    const bool umbra = satellite::ShadowAt(pv.position, satellite::SunAt(jd).position) == Illumination::Umbra;
    if (umbra && !inside) out.push_back({jd, jd});
    if (umbra) out.back().end = jd + step;
    inside = umbra;
  }
  return out;
}

satellite::Satellite geostationary() {
  auto sat = satellite::tryTLEToSatExactEpoch(kGeoLine1, kGeoLine2, "wgs72");
  EXPECT_TRUE(sat.ok()) << sat.error;
  return sat.value;
}

// At the June solstice the Sun is 23.44 degrees north of the equatorial orbit while the Earth's shadow
// at 42164 km subtends only asin(6378 / 42164) = 8.7 degrees (the penumbra 0.27 more): no eclipse.
TEST(ShadowAt, GeostationaryNoEclipseAtTheJuneSolstice) {
  satellite::Satellite sat = geostationary();
  satellite::IntegratorState state;
  const double from = jdOf(2024, 6, 20, 0, 0);
  for (double jd = from; jd <= from + 1; jd += 30 * kSecond) {
    const satellite::PosVel pv = satellite::sgp4(sat, (jd - sat.jdsatepoch) * 1440, state);
    ASSERT_EQ(satellite::ShadowAt(pv.position, satellite::SunAt(jd).position), Illumination::Sunlit) << jd;
  }
}

// At the September equinox the Sun is in the equatorial plane and the satellite crosses the umbra once
// a day. Expected length: at r = 42164 km the crossing happens at depth u ~ 41700 km, where the umbra
// radius is Re / cos(alpha_u) - u tan(alpha_u) = 6378.2 - 191.9 = 6186 km; the chord subtends
// 2 asin(6186 / 42164) = 16.87 degrees, crossed at 360.99 - 0.90 = 360.08 degrees a day (the orbit's
// sidereal rate less the Sun's rate in right ascension at the equinox): 67.5 minutes. An offset of
// the orbit from the Sun's plane of up to 1 degree (the satellite is not station-kept in the model and
// its inclination grows by under 1 degree a year) shortens it by under 1 minute; the penumbra adds
// about 2 minutes on each side (the published "72 minutes" of the longest geostationary eclipse).
// Its middle is the satellite's local midnight: the Sun's hour angle at the satellite's longitude is
// 180 degrees there, up to the Sun's motion during the eclipse and the offset above (under a minute).
TEST(ShadowAt, GeostationaryEclipseAtTheSeptemberEquinox) {
  satellite::Satellite sat = geostationary();
  const double equinox = jdOf(2024, 9, 22, 12, 44);
  const std::vector<Interval> umbra = umbraIntervals(sat, equinox - 0.5, equinox + 0.5, kSecond);
  ASSERT_EQ(umbra.size(), 1u);
  const double minutes = (umbra[0].end - umbra[0].start) * 1440;
  EXPECT_GT(minutes, 66.0);
  EXPECT_LT(minutes, 68.5);

  // Local midnight: the hour angle gstime + longitude - right ascension of the Sun reaches 180 degrees.
  const double middle = (umbra[0].start + umbra[0].end) / 2;
  const satellite::PosVel pv = satellite::sgp4(sat, (middle - sat.jdsatepoch) * 1440);
  const Vector3 fixed = satellite::InertialToEarthFixed(pv.position, satellite::gstime(middle));
  const double longitude = std::atan2(fixed.Y, fixed.X);
  auto hourAngleFromMidnight = [&](double jd) {
    return std::remainder(satellite::gstime(jd) + longitude - satellite::SunAt(jd).rightAscension - kPi,
                          2 * kPi);
  };
  // The hour angle grows by 2 pi a day: one Newton step from the middle lands within a second.
  const double midnight = middle - hourAngleFromMidnight(middle) / (2 * kPi);
  EXPECT_NEAR((middle - midnight) * 1440, 0, 1.0);

  // The same instant from the published equation of time: around 22 September the true Sun runs
  // about 7.5 minutes ahead of mean time (tables give 7 to 8 minutes that day), so local apparent
  // midnight at east longitude lon falls at 24 h - lon / (15 deg/h) - 7.5 min UTC.
  const double middleUtcMinutes = std::fmod(middle + 0.5, 1.0) * 1440;
  const double midnightUtcMinutes = 1440 - longitude / kDeg * 4 - 7.5;
  EXPECT_NEAR(std::remainder(middleUtcMinutes - midnightUtcMinutes, 1440), 0, 1.0);
}

// A circular polar orbit whose plane contains the Sun (node at the Sun's right ascension) at
// 15.2 revolutions a day: a = (mu / n^2)^(1/3) = 6884 km. Behind the Earth it crosses the umbra where
// the umbra radius is rho = Re / cos(alpha_u) - u tan(alpha_u) with u = sqrt(r^2 - rho^2) = 2540 km:
// rho = 6366.5 km. The umbra then covers 2 asin(rho / r) of the circle: a fraction
// asin(6366.5 / 6884) / pi = 0.376 of each revolution (a cylindrical shadow of radius Re would give
// 0.378). A km more of radius lowers the fraction by 1.1e-4, so the model's short-period radius changes
// (a few km) and the one-second sampling stay well inside 0.005.
TEST(ShadowAt, PolarOrbitThroughTheSunUmbraFraction) {
  const int year = 2024;
  const double epochDay = 200.5;  // 18 July 2024 12:00 UTC
  const double epoch = jdOf(year, 7, 18, 12, 0);
  const double node = satellite::SunAt(epoch).rightAscension / kDeg;

  // Element lines with their modulo-10 checksums (digits count their value, '-' counts 1).
  auto withChecksum = [](std::string line) {
    int sum = 0;
    for (char c : line) sum += (c >= '0' && c <= '9') ? c - '0' : (c == '-' ? 1 : 0);
    return line + std::to_string(sum % 10);
  };
  char l1[80];
  char l2[80];
  std::snprintf(l1, sizeof l1, "1 99999U 24001A   %02d%012.8f  .00000000  00000+0  00000+0 0  999",
                year % 100, epochDay);
  std::snprintf(l2, sizeof l2, "2 99999  90.0000 %8.4f 0001000   0.0000   0.0000 15.20000000    1", node);
  const std::string line1 = withChecksum(l1);
  const std::string line2 = withChecksum(l2);
  ASSERT_EQ(line1.size(), 69u);
  ASSERT_EQ(line2.size(), 69u);
  auto parsed = satellite::tryTLEToSatExactEpoch(line1, line2, "wgs72");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_NEAR(parsed.value.jdsatepoch, epoch, 1e-9);

  const double period = 1.0 / 15.2;  // days
  for (int revolution = 0; revolution < 3; ++revolution) {
    const double from = epoch + revolution * period;
    const std::vector<Interval> umbra = umbraIntervals(parsed.value, from, from + period, kSecond);
    double total = 0;
    for (const Interval& i : umbra) total += i.end - i.start;
    EXPECT_NEAR(total / period, 0.376, 0.005) << "revolution " << revolution;
  }
}

}  // namespace
