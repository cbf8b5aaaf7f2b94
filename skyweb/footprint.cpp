// The footprint on the ellipsoid: see footprint.hpp.
#include "skyweb/footprint.hpp"

#include <cmath>
#include <numbers>

namespace skyweb {

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr int kBisections = 60;  // (pi/2) / 2^60: far below 1e-12 rad
constexpr double kAngleTolerance = 1e-12;

// The point at angular distance `d` (rad) from (lat, lon) on `bearing` (rad, clockwise from north),
// by the spherical destination formula.
satellite::Geodetic destination(double lat, double lon, double bearing, double d) {
  const double lat2 = std::asin(std::sin(lat) * std::cos(d) + std::cos(lat) * std::sin(d) * std::cos(bearing));
  const double lon2 =
      lon + std::atan2(std::sin(bearing) * std::sin(d) * std::cos(lat), std::cos(d) - std::sin(lat) * std::sin(lat2));
  return {lat2, std::remainder(lon2, 2 * std::numbers::pi), 0};
}

// The satellite's elevation (rad) above the horizon of a point of the ellipsoid.
double elevationFrom(const satellite::Geodetic& ground, satellite::Vector3 satellite) {
  const satellite::Observer o = satellite::MakeObserver(ground.latitude, ground.longitude, 0);
  const satellite::Topocentric t = satellite::EarthFixedToTopocentric(o, satellite);
  return std::atan2(t.up, std::hypot(t.east, t.north));
}

}  // namespace

std::vector<std::array<double, 2>> footprint(const satellite::Geodetic& subPoint) {
  std::vector<std::array<double, 2>> points;
  if (!(subPoint.altitude > 0)) return points;
  const satellite::Vector3 position =
      satellite::MakeObserver(subPoint.latitude, subPoint.longitude, subPoint.altitude).position;
  for (int b = 0; b <= 360; b += kFootprintBearingStep) {
    const double bearing = (b % 360) * kDegree;
    // The elevation falls from 90 degrees at the sub-satellite point to below 0 at a quarter turn
    // (a satellite at any height stands below the horizon of a point 90 degrees away).
    double near = 0, far = std::numbers::pi / 2;
    for (int i = 0; i < kBisections && far - near > kAngleTolerance; ++i) {
      const double mid = (near + far) / 2;
      const satellite::Geodetic g = destination(subPoint.latitude, subPoint.longitude, bearing, mid);
      (elevationFrom(g, position) > 0 ? near : far) = mid;
    }
    const satellite::Geodetic edge = destination(subPoint.latitude, subPoint.longitude, bearing, (near + far) / 2);
    points.push_back({edge.latitude / kDegree, edge.longitude / kDegree});
  }
  return points;
}

}  // namespace skyweb
