// The kit's site and look-angle geometry. Each satellite is placed along the site's own local axes
// (north, east, up on the WGS-72 ellipsoid, built here independently of the kit), so the expected
// azimuth, elevation, range and range rate are known by construction.
#include <gtest/gtest.h>

#include <cmath>

#include "epochtrack/kit/kit.hpp"

namespace {

using namespace epochtrack::kit;
using satellite::Vector3;

using satellite::kPi;
constexpr double kTwoPi = 2 * kPi;
constexpr double kDeg = kPi / 180;

// WGS-72 ellipsoid and the Earth's rotation rate.
constexpr double kA = 6378.135;
constexpr double kF = 1 / 298.26;
constexpr double kOmega = 7.292115855228083e-5;

Vector3 add(Vector3 a, Vector3 b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
Vector3 scale(double k, Vector3 a) {
  return {k * a.X, k * a.Y, k * a.Z};
}

struct LocalFrame {
  Vector3 position;  // inertial, km
  Vector3 velocity;  // inertial, km/s
  Vector3 north, east, up;
};

// The site's inertial position and local axes at local sidereal angle `theta`.
LocalFrame localFrame(double latitude, double altitudeKm, double theta) {
  double e2 = kF * (2 - kF);
  double n = kA / std::sqrt(1 - e2 * std::sin(latitude) * std::sin(latitude));
  LocalFrame f;
  f.position = {(n + altitudeKm) * std::cos(latitude) * std::cos(theta),
                (n + altitudeKm) * std::cos(latitude) * std::sin(theta),
                (n * (1 - e2) + altitudeKm) * std::sin(latitude)};
  f.velocity = {-kOmega * f.position.Y, kOmega * f.position.X, 0};
  f.up = {std::cos(latitude) * std::cos(theta), std::cos(latitude) * std::sin(theta), std::sin(latitude)};
  f.east = {-std::sin(theta), std::cos(theta), 0};
  f.north = {-std::sin(latitude) * std::cos(theta), -std::sin(latitude) * std::sin(theta),
             std::cos(latitude)};
  return f;
}

// Azimuths compared on the circle.
double angleBetween(double a, double b) {
  double d = std::fabs(a - b);
  return std::fmin(d, kTwoPi - d);
}

TEST(KitSite, DegreesToRadians) {
  Site site = makeSite(45.0, -93.25, 0.0);
  EXPECT_DOUBLE_EQ(site.latitudeRad, kPi / 4);
  EXPECT_DOUBLE_EQ(site.longitudeRad, -93.25 * kDeg);
  EXPECT_EQ(site.altitudeKm, 0.0);
}

TEST(KitLookAngle, SatellitesAlongTheSiteAxes) {
  struct SiteCase {
    double latitudeDeg, longitudeDeg, altitudeKm;
  } sites[] = {{45.0, -93.25, 0.0}, {-33.865, 151.209, 0.0}, {0.0, 0.0, 0.0}, {78.2, 15.6, 0.5}};
  struct Direction {
    const char* what;
    double azimuthDeg, elevationDeg;
  } directions[] = {
      {"north", 0, 10},
      {"east", 90, 10},
      {"south", 180, 10},
      {"west", 270, 10},
      {"north-east", 45, 30},
      {"below", 200, -20},
      {"just west of north", 359.99, 5},
  };
  const double jd = 2460310.5 + 0.3;  // 2024-01-01 07:12 UTC
  const double rangeKm = 1500.0;
  const double rangeRateKmPerS = -2.5;
  for (const auto& s : sites) {
    Site site = makeSite(s.latitudeDeg, s.longitudeDeg, s.altitudeKm);
    LocalFrame f =
        localFrame(s.latitudeDeg * kDeg, s.altitudeKm, satellite::gstime(jd) + s.longitudeDeg * kDeg);
    for (const auto& d : directions) {
      SCOPED_TRACE(testing::Message() << "site " << s.latitudeDeg << " " << s.longitudeDeg << ", " << d.what);
      double az = d.azimuthDeg * kDeg;
      double el = d.elevationDeg * kDeg;
      Vector3 line = add(scale(std::cos(el), add(scale(std::cos(az), f.north), scale(std::sin(az), f.east))),
                         scale(std::sin(el), f.up));
      Position p{add(f.position, scale(rangeKm, line)), add(f.velocity, scale(rangeRateKmPerS, line)), jd};
      LookAngle look = lookAngle(site, p);
      EXPECT_GE(look.azimuthRad, 0.0);
      EXPECT_LT(look.azimuthRad, kTwoPi);
      EXPECT_NEAR(angleBetween(look.azimuthRad, az), 0.0, 1e-9);
      EXPECT_NEAR(look.elevationRad, el, 1e-9);
      EXPECT_NEAR(look.rangeKm, rangeKm, 1e-7);
      EXPECT_NEAR(look.rangeRateKmPerS, rangeRateKmPerS, 1e-9);
    }
    SCOPED_TRACE(testing::Message() << "site " << s.latitudeDeg << " " << s.longitudeDeg << ", overhead");
    Position overhead{add(f.position, scale(rangeKm, f.up)), f.velocity, jd};
    LookAngle look = lookAngle(site, overhead);
    EXPECT_NEAR(look.elevationRad, kPi / 2, 1e-7);
    EXPECT_NEAR(look.rangeKm, rangeKm, 1e-7);
    EXPECT_NEAR(look.rangeRateKmPerS, 0.0, 1e-9);
  }
}

// The site turns with the Earth: the same inertial point seen six sidereal hours later stands in
// another part of the sky, and the instant carried by the position is what counts.
TEST(KitLookAngle, UsesThePositionsInstant) {
  Site site = makeSite(0.0, 0.0, 0.0);
  const double jd = 2460310.5;
  LocalFrame f = localFrame(0.0, 0.0, satellite::gstime(jd));
  Position above{add(f.position, scale(1000.0, f.up)), f.velocity, jd};
  EXPECT_NEAR(lookAngle(site, above).elevationRad, kPi / 2, 1e-7);
  above.julianDate = jd + 0.25 / 1.0027379093;  // a quarter of a sidereal day later
  EXPECT_LT(lookAngle(site, above).elevationRad, 0.0);
}

}  // namespace
