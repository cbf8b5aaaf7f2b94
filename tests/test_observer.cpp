// The WGS-84 observer and the topocentric look angles against hand-derived values.
#include <gtest/gtest.h>

#include <cmath>

#include "satellite/satellite.hpp"

namespace {

using satellite::LookAngles;
using satellite::Observer;
using satellite::Vector3;

using satellite::kPi;
constexpr double kDeg = kPi / 180;

// Geodetic to Earth-fixed on WGS-84: published reference points (km).
TEST(Observer, EarthFixedPositionOnTheEllipsoid) {
  struct Case {
    double latDeg, lonDeg, altKm;
    Vector3 expected;
  };
  const Case cases[] = {
      {0, 0, 0, {6378.137, 0, 0}},                      // the equatorial radius a
      {0, 90, 1, {0, 6379.137, 0}},                     // a + h on the y axis
      {90, 0, 0, {0, 0, 6356.752314245}},               // the polar radius b = a (1 - f)
      {-90, 0, 2, {0, 0, -6358.752314245}},             // b + h at the south pole
      {45, 0, 0, {4517.590878849, 0, 4487.348408866}},  // the usual 45-degree example
      {45, 180, 0, {-4517.590878849, 0, 4487.348408866}},
  };
  for (const Case& c : cases) {
    const Observer o = satellite::MakeObserver(c.latDeg * kDeg, c.lonDeg * kDeg, c.altKm);
    EXPECT_NEAR(o.position.X, c.expected.X, 1e-8) << c.latDeg << " " << c.lonDeg;
    EXPECT_NEAR(o.position.Y, c.expected.Y, 1e-8) << c.latDeg << " " << c.lonDeg;
    EXPECT_NEAR(o.position.Z, c.expected.Z, 1e-8) << c.latDeg << " " << c.lonDeg;
  }
}

// Earth-fixed to geodetic: the published points above, and points from the textbook forward formula
// x = (N + h) cos lat cos lon, y = (N + h) cos lat sin lon, z = (N (1 - e^2) + h) sin lat evaluated by
// hand (N = a / sqrt(1 - e^2 sin^2 lat), a = 6378.137 km, 1/f = 298.257223563), from below the
// surface to geostationary height and next to the pole.
TEST(Observer, GeodeticOfEarthFixedPositions) {
  struct Case {
    Vector3 position;
    double latDeg, lonDeg, altKm;
  };
  const Case cases[] = {
      {{6378.137, 0, 0}, 0, 0, 0},
      {{0, 6379.137, 0}, 0, 90, 1},
      {{0, 0, 6356.752314245}, 90, 0, 0},
      {{0, 0, -6358.752314245}, -90, 0, 2},
      {{4517.590878849, 0, 4487.348408866}, 45, 0, 0},
      {{-4517.590878849, 0, 4487.348408866}, 45, 180, 0},
      {{4800.433591324, 0, 4770.191121341}, 45, 0, 400},
      {{-18259.920869561, 31627.110688268, -21063.373735384}, -30, 120, 35786},
      {{9.132086468, -9.132086468, 7356.741044023}, 89.9, -45, 1000},
      {{-6181.587834478, -1089.980718838, 1099.380306847}, 10, -170, -5},
  };
  for (const Case& c : cases) {
    const satellite::Geodetic g = satellite::EarthFixedToGeodetic(c.position);
    // 1e-9 km of position is 1.6e-13 rad at the surface; the positions carry 1e-9 km of rounding.
    EXPECT_NEAR(g.latitude / kDeg, c.latDeg, 1e-9) << c.latDeg << " " << c.lonDeg;
    EXPECT_NEAR(g.longitude / kDeg, c.lonDeg, 1e-9) << c.latDeg << " " << c.lonDeg;
    EXPECT_NEAR(g.altitude, c.altKm, 1e-8) << c.latDeg << " " << c.lonDeg;
  }
}

TEST(Observer, InertialToEarthFixedTurnsAboutTheAxis) {
  // At a sidereal angle of 90 degrees the Greenwich meridian points along inertial y.
  const Vector3 p = satellite::InertialToEarthFixed({0, 7000, 10}, kPi / 2);
  EXPECT_NEAR(p.X, 7000, 1e-9);
  EXPECT_NEAR(p.Y, 0, 1e-9);
  EXPECT_EQ(p.Z, 10);
  const Vector3 q = satellite::InertialToEarthFixed({7000, 0, 0}, kPi / 2);
  EXPECT_NEAR(q.X, 0, 1e-9);
  EXPECT_NEAR(q.Y, -7000, 1e-9);
}

// An observer on the equator at longitude 0 and a point a set distance away along each axis of
// the local horizon frame there (Earth-fixed x up, y east, z north).
TEST(Observer, LookAnglesAlongTheHorizonAxes) {
  const Observer o = satellite::MakeObserver(0, 0, 0);
  const double a = 6378.137;
  struct Case {
    Vector3 earthFixed;
    double azDeg, elDeg, rangeKm;
  };
  const Case cases[] = {
      {{a, 0, 1000}, 0, 0, 1000},     // due north on the horizon
      {{a, 1000, 0}, 90, 0, 1000},    // due east
      {{a, 0, -1000}, 180, 0, 1000},  // due south
      {{a, -1000, 0}, 270, 0, 1000},  // due west
      {{a + 1000, 1000, 0}, 90, 45, std::sqrt(2.0) * 1000},
      {{a - 500, 0, 500}, 0, -45, std::sqrt(2.0) * 500},
      {{a + 400, 0, 0}, 0, 90, 400},  // the zenith: azimuth 0
  };
  for (const Case& c : cases) {
    const LookAngles look = satellite::ObserverLookAngles(o, c.earthFixed, 0);
    EXPECT_NEAR(look.Az, c.azDeg * kDeg, 1e-12) << c.azDeg << " " << c.elDeg;
    EXPECT_NEAR(look.El, c.elDeg * kDeg, 1e-12) << c.azDeg << " " << c.elDeg;
    EXPECT_NEAR(look.Rg, c.rangeKm, 1e-9);
    EXPECT_GE(look.Az, 0);
    EXPECT_LT(look.Az, 2 * kPi);
    EXPECT_FALSE(std::signbit(look.Az));
  }
}

// At 89 degrees north a point on the Earth's axis stands almost straight up, to the north. Hand-
// derived: from the observer at (x0, 0, z0) the vector to (0, 0, z) has up = -cos(lat) x0 +
// sin(lat) (z - z0) and north = sin(lat) x0 + cos(lat) (z - z0).
TEST(Observer, HighLatitudeObserver) {
  const double lat = 89 * kDeg;
  const Observer o = satellite::MakeObserver(lat, 0, 0);
  const double z = 8000;
  const double dx = -o.position.X;
  const double dz = z - o.position.Z;
  const double up = std::cos(lat) * dx + std::sin(lat) * dz;
  const double north = -std::sin(lat) * dx + std::cos(lat) * dz;
  const LookAngles look = satellite::ObserverLookAngles(o, {0, 0, z}, 1.234);  // on the axis: any angle
  EXPECT_NEAR(look.El, std::atan2(up, north), 1e-12);
  EXPECT_NEAR(look.Az, 0, 1e-12);
  EXPECT_NEAR(look.Rg, std::hypot(dx, dz), 1e-9);
}

}  // namespace
