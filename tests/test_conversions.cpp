// Time conversions and look-angle geometry against values derived by hand or published.
#include <gtest/gtest.h>

#include <cmath>

#include "satellite/satellite.hpp"

namespace {

using namespace satellite;

using satellite::kPi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = kPi / 180;

TEST(JDay, ReferenceEpochs) {
  EXPECT_EQ(JDay(2000, 1, 1, 12, 0, 0), 2451545.0);                        // J2000
  EXPECT_EQ(JDay(1949, 12, 31, 0, 0, 0), 2433281.5);                       // model epoch base
  EXPECT_EQ(JDay(2024, 3, 1, 0, 0, 0) - JDay(2024, 2, 28, 0, 0, 0), 2.0);  // leap day
  EXPECT_EQ(JDay(2023, 3, 1, 0, 0, 0) - JDay(2023, 2, 28, 0, 0, 0), 1.0);
  // Out-of-range fields count on linearly.
  EXPECT_EQ(JDay(2023, 12, 32, 6, 0, 0), JDay(2024, 1, 1, 6, 0, 0));
  EXPECT_EQ(JDay(2024, 3, 0, 0, 0, 0), JDay(2024, 2, 29, 0, 0, 0));
}

TEST(Days2mdhms, CalendarCases) {
  struct Case {
    std::int64_t year;
    double days;
    double mon, day, hr, min, sec;
  } cases[] = {
      {2024, 60.0, 2, 29, 0, 0, 0},     // leap day
      {2023, 60.0, 3, 1, 0, 0, 0},      //
      {2021, 1.0, 1, 1, 0, 0, 0},       //
      {2021, 1.75, 1, 1, 18, 0, 0},     //
      {2021, 0.5, 1, 0, 12, 0, 0},      // day 0: last day of the month before
      {2023, 366.25, 12, 32, 6, 0, 0},  // past the end of the year stays in December
      {2100, 60.0, 2, 29, 0, 0, 0},     // every fourth year is a leap year, no century rule
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << " day " << c.days);
    Days2mdhmsResult r = days2mdhms(c.year, c.days);
    EXPECT_EQ(r.mon, c.mon);
    EXPECT_EQ(r.day, c.day);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(r.min, c.min);
    EXPECT_EQ(r.sec, c.sec);
  }
  // Seconds keep their fraction: 12:00:00.9 is day 1 + (43200.9 / 86400).
  Days2mdhmsResult r = days2mdhms(2021, 1.0 + 43200.9 / 86400.0);
  EXPECT_EQ(r.hr, 12);
  EXPECT_EQ(r.min, 0);
  EXPECT_NEAR(r.sec, 0.9, 1e-6);
}

TEST(SiderealTime, PublishedValuesAndAgreement) {
  // GMST at J2000: 280.46061837 degrees.
  EXPECT_NEAR(gstime(2451545.0), 280.46061837 * kDeg, 1e-10);
  EXPECT_NEAR(ThetaG_JD(2451545.0), gstime(2451545.0), 1e-10);
  // 1990 January 1, 0 h UT: the same angle, ThetaG_JD not brought into [0, 2pi).
  EXPECT_NEAR(gstime(2447892.5), 1.7520246, 1e-7);
  EXPECT_NEAR(ThetaG_JD(2447892.5), -4.5311607, 1e-7);
  EXPECT_NEAR(gstime(2447892.5) - kTwoPi, ThetaG_JD(2447892.5), 1e-10);
  EXPECT_EQ(GSTimeFromDate(1990, 1, 1, 0, 0, 0), gstime(2447892.5));
  for (double jd : {2433281.5, 2447892.5, 2451545.0, 2460000.25, 2470000.75}) {
    double g = gstime(jd);
    EXPECT_GE(g, 0.0);
    EXPECT_LT(g, kTwoPi);
  }
}

// Observer at the test's own formula for a spherical Earth of radius 6378.137 km.
Vector3 observer(LatLong o, double alt, double jd) {
  double theta = std::fmod(ThetaG_JD(jd) + o.Longitude, kTwoPi);
  double r = 6378.137 + alt;
  return {r * std::cos(o.Latitude) * std::cos(theta), r * std::cos(o.Latitude) * std::sin(theta),
          r * std::sin(o.Latitude)};
}

// A satellite placed at a given azimuth, elevation and range from the observer, built from the
// local north, east and up directions.
Vector3 placeSatellite(LatLong o, double alt, double jd, double az, double el, double range) {
  double theta = std::fmod(ThetaG_JD(jd) + o.Longitude, kTwoPi);
  double sl = std::sin(o.Latitude), cl = std::cos(o.Latitude);
  double st = std::sin(theta), ct = std::cos(theta);
  double up[3] = {cl * ct, cl * st, sl};
  double north[3] = {-sl * ct, -sl * st, cl};
  double east[3] = {-st, ct, 0};
  Vector3 obs = observer(o, alt, jd);
  double n = std::cos(el) * std::cos(az), e = std::cos(el) * std::sin(az), u = std::sin(el);
  return {obs.X + range * (n * north[0] + e * east[0] + u * up[0]),
          obs.Y + range * (n * north[1] + e * east[1] + u * up[1]),
          obs.Z + range * (n * north[2] + e * east[2] + u * up[2])};
}

TEST(LookAngles, SatellitesAroundTheObserver) {
  const LatLong obs{51.5 * kDeg, -0.12 * kDeg};
  const double alt = 0.3;
  const double jd = 2460310.123456;
  struct Case {
    const char* where;
    double azDeg, elDeg, range;
  } cases[] = {
      {"north", 0.0, 10.0, 1200.0},      {"east", 90.0, 20.0, 900.0},
      {"south", 180.0, 30.0, 800.0},     {"west", 270.0, 45.0, 700.0},
      {"north-east", 45.0, 5.0, 2500.0}, {"below horizon", 135.0, -12.0, 5000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Vector3 sat = placeSatellite(obs, alt, jd, c.azDeg * kDeg, c.elDeg * kDeg, c.range);
    LookAngles la = ECIToLookAngles(sat, obs, alt, jd);
    EXPECT_NEAR(std::remainder(la.Az - c.azDeg * kDeg, kTwoPi), 0.0, 1e-9);
    EXPECT_GE(la.Az, 0.0);
    EXPECT_LE(la.Az, kTwoPi);  // a tiny negative angle + 2pi may round to 2pi
    EXPECT_NEAR(la.El, c.elDeg * kDeg, 1e-9);
    EXPECT_NEAR(la.Rg, c.range, 1e-8);
  }
  // Overhead: the arcsine near 1 amplifies rounding.
  LookAngles up = ECIToLookAngles(placeSatellite(obs, alt, jd, 0, kPi / 2, 400.0), obs, alt, jd);
  EXPECT_NEAR(up.El, kPi / 2, 1e-7);
  EXPECT_NEAR(up.Rg, 400.0, 1e-8);
}

TEST(LookAngles, AzimuthQuadrantsAndDegenerateCases) {
  const LatLong obs{10 * kDeg, 20 * kDeg};
  const double jd = 2451545.0;
  // Slightly north of due east: just below pi/2; slightly north of due west: just above 3pi/2.
  double east = ECIToLookAngles(placeSatellite(obs, 0, jd, kPi / 2 - 1e-6, 0.1, 1000), obs, 0, jd).Az;
  double west = ECIToLookAngles(placeSatellite(obs, 0, jd, 3 * kPi / 2 + 1e-6, 0.1, 1000), obs, 0, jd).Az;
  EXPECT_LT(east, kPi / 2);
  EXPECT_GT(east, kPi / 2 - 1e-5);
  EXPECT_GT(west, 3 * kPi / 2);
  EXPECT_LT(west, 3 * kPi / 2 + 1e-5);

  // The Earth's centre lies straight down, at the observer's distance from it.
  LookAngles centre = ECIToLookAngles({0, 0, 0}, obs, 0.5, jd);
  EXPECT_NEAR(centre.El, -kPi / 2, 1e-7);
  EXPECT_NEAR(centre.Rg, 6378.137 + 0.5, 1e-9);

  // A satellite at the observer's own position has no direction.
  Vector3 self = LLAToECI(obs, 0, jd);
  LookAngles same = ECIToLookAngles(self, obs, 0, jd);
  EXPECT_EQ(same.Rg, 0.0);
  EXPECT_TRUE(std::isnan(same.El));
}

// Directions derived by hand. At 2000-01-01 12:00 UT1 (JD 2451545.0) the Greenwich mean sidereal
// angle is the published 280.46061837 degrees, so an observer on the equator at longitude
// 360 - 280.46061837 = 79.53938163 degrees E stands on the inertial X axis, at (6378.137, 0, 0) km:
// up is +X, east +Y, north +Z. Each satellite is that point plus a vector whose azimuth, elevation
// and length follow by plane geometry (the sidereal angle agrees with the published one to 1e-10
// rad, hence the tolerances). Due east and due west are left out: there the south component is an
// exact zero, on which the arctangent of the model's formula picks its quadrant by the zero's sign.
TEST(LookAngles, HandDerivedDirectionsOnTheInertialAxis) {
  constexpr double kR = 6378.137;  // km, the observer's sphere
  const LatLong obs{0, 79.53938163 * kDeg};
  const double jd = 2451545.0;
  struct Case {
    const char* where;
    Vector3 sat;  // km
    double azDeg, elDeg, range;
  } cases[] = {
      {"north on the horizon", {kR, 0, 1000}, 0, 0, 1000},
      {"south on the horizon", {kR, 0, -1000}, 180, 0, 1000},
      {"south-east on the horizon", {kR, 1000, -1000}, 135, 0, 1000 * std::sqrt(2.0)},
      {"north-west on the horizon", {kR, -1000, 1000}, 315, 0, 1000 * std::sqrt(2.0)},
      // Up, east and south 1000 each: range 1000 sqrt(3), el = asin(1 / sqrt(3)).
      {"south-east, asin(1/sqrt(3)) up", {kR + 1000, 1000, -1000}, 135, 35.264389682754654, 1000 * std::sqrt(3.0)},
      // Up 1000 sqrt(3), north 1000: tan(el) = sqrt(3), range 2000.
      {"north, 60 degrees up", {kR + 1000 * std::sqrt(3.0), 0, 1000}, 0, 60, 2000},
      // Up 500, south 1000 and west 1000: range sqrt(500^2 + 2 * 1000^2) = 1500, el = asin(1/3).
      {"south-west, asin(1/3) up", {kR + 500, -1000, -1000}, 225, 19.471220634490691, 1500},
      // Down 500 toward the north-east: the same triangle below the horizon.
      {"north-east, below the horizon", {kR - 500, 1000, 1000}, 45, -19.471220634490691, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    LookAngles la = ECIToLookAngles(c.sat, obs, 0, jd);
    EXPECT_NEAR(std::remainder(la.Az - c.azDeg * kDeg, kTwoPi), 0.0, 1e-8);
    EXPECT_NEAR(la.El, c.elDeg * kDeg, 1e-8);
    EXPECT_NEAR(la.Rg, c.range, 1e-6);
  }
  // Straight up: the arcsine near 1 amplifies rounding.
  LookAngles up = ECIToLookAngles({kR + 400, 0, 0}, obs, 0, jd);
  EXPECT_NEAR(up.El, kPi / 2, 1e-7);
  EXPECT_NEAR(up.Rg, 400.0, 1e-6);
  // At the north pole up is +Z whatever the sidereal angle; 0.35 km above the sphere.
  LookAngles pole = ECIToLookAngles({0, 0, kR + 500}, LatLong{kPi / 2, 0}, 0.35, jd);
  EXPECT_NEAR(pole.El, kPi / 2, 1e-7);
  EXPECT_NEAR(pole.Rg, 500 - 0.35, 1e-6);
}

TEST(LLAToECI, SphericalObserver) {
  const LatLong obs{-33.9 * kDeg, 151.2 * kDeg};
  const double jd = 2455000.3;
  Vector3 p = LLAToECI(obs, 1.0, jd);
  Vector3 q = observer(obs, 1.0, jd);
  EXPECT_NEAR(p.X, q.X, 1e-9);
  EXPECT_NEAR(p.Y, q.Y, 1e-9);
  EXPECT_NEAR(p.Z, q.Z, 1e-9);
  EXPECT_NEAR(std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z), 6379.137, 1e-9);
}

TEST(ECIToLLA, EquatorAndLongitude) {
  LLAResult r = ECIToLLA({7000, 0, 0}, 0);
  EXPECT_EQ(r.ret.Latitude, 0.0);
  EXPECT_NEAR(r.altitude, 7000 - 6378.137, 1e-9);
  EXPECT_NEAR(r.velocity, std::sqrt(398600.4418 / 7000), 1e-12);

  EXPECT_EQ(ECIToLLA({-7000, 0, 0}, 0).ret.Longitude, kPi);
  EXPECT_EQ(ECIToLLA({-7000, 0, 0}, 6).ret.Longitude, kPi - 6);  // not reduced

  // A point on the ellipsoid at geodetic latitude 40 degrees, 10 km up, built from the prime
  // vertical radius N = a / sqrt(1 - e2 sin^2(lat)).
  const double a = 6378.137, f = 0.0033528106718309306, e2 = 2 * f - f * f;
  const double lat = 40 * kDeg, h = 10.0;
  const double N = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
  LLAResult surface = ECIToLLA({(N + h) * std::cos(lat), 0, (N * (1 - e2) + h) * std::sin(lat)}, 0);
  EXPECT_NEAR(surface.ret.Latitude, lat, 1e-12);
  EXPECT_NEAR(surface.altitude, h, 1e-8);
}

}  // namespace
